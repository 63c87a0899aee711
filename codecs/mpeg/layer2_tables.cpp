#include "codecs/mpeg/layer2_tables.h"

#include <cmath>

namespace kelto {
namespace {

constexpr Layer2Quantiser MakeQuantiser(uint32_t levels, uint32_t bits, bool grouped) {
  return {levels, bits, grouped, 2.0f / static_cast<float>(levels)};
}

// B.4: 3, 5 and 9 levels are coded three samples to a code; from class 5 on, class c has
// 2^(c - 1) - 1 levels in c - 1 bits.
constexpr std::array<Layer2Quantiser, kQuantiserClasses> kQuantisers = {
    Layer2Quantiser{},
    MakeQuantiser(3, 5, true),
    MakeQuantiser(5, 7, true),
    MakeQuantiser(7, 3, false),
    MakeQuantiser(9, 10, true),
    MakeQuantiser(15, 4, false),
    MakeQuantiser(31, 5, false),
    MakeQuantiser(63, 6, false),
    MakeQuantiser(127, 7, false),
    MakeQuantiser(255, 8, false),
    MakeQuantiser(511, 9, false),
    MakeQuantiser(1023, 10, false),
    MakeQuantiser(2047, 11, false),
    MakeQuantiser(4095, 12, false),
    MakeQuantiser(8191, 13, false),
    MakeQuantiser(16383, 14, false),
    MakeQuantiser(32767, 15, false),
    MakeQuantiser(65535, 16, false),
};

// The rows of B.2, as classes of B.4. The high-rate tables a and b share theirs, as do the
// low-rate tables c and d.
constexpr Layer2AllocationRow kHighLow = {4,
                                          {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}};
constexpr Layer2AllocationRow kHighMid = {4,
                                          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}};
constexpr Layer2AllocationRow kHighUpper = {3, {0, 1, 2, 3, 4, 5, 6, 17}};
constexpr Layer2AllocationRow kHighTop = {2, {0, 1, 2, 17}};
constexpr Layer2AllocationRow kLowLow = {4,
                                         {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr Layer2AllocationRow kLowUpper = {3, {0, 1, 2, 4, 5, 6, 7, 8}};

// Subbands [0, first) take `a`, [first, second) `b`, and so on up to the limit.
constexpr Layer2AllocationTable MakeTable(
    uint32_t limit, std::initializer_list<std::pair<uint32_t, const Layer2AllocationRow*>> runs) {
  Layer2AllocationTable table{limit, {}};
  uint32_t sb = 0;
  for (const auto& [end, row] : runs) {
    for (; sb < end; ++sb) table.rows[sb] = row;
  }
  return table;
}

constexpr Layer2AllocationTable kTableA =
    MakeTable(27, {{3, &kHighLow}, {11, &kHighMid}, {23, &kHighUpper}, {27, &kHighTop}});
constexpr Layer2AllocationTable kTableB =
    MakeTable(30, {{3, &kHighLow}, {11, &kHighMid}, {23, &kHighUpper}, {30, &kHighTop}});
constexpr Layer2AllocationTable kTableC = MakeTable(8, {{2, &kLowLow}, {8, &kLowUpper}});
constexpr Layer2AllocationTable kTableD = MakeTable(12, {{2, &kLowLow}, {12, &kLowUpper}});

// The bit rate of one channel, as an index 1..10 of 32, 48, 56, 64, 80, 96, 112, 128, 160 and
// 192 kbit/s; 0 stands for free format and for totals that give no rate of their own.
constexpr std::array<uint8_t, 15> kPerChannelRateOfPair = {0, 0, 0, 0, 1, 0, 2, 3,
                                                           4, 5, 6, 7, 8, 9, 10};
constexpr uint32_t kMaxPerChannelRate = 10;

// B.2's conditions of use, by sampling index (44.1, 48, 32 kHz) and then per-channel rate.
const Layer2AllocationTable* TableFor(uint32_t sampling_index, uint32_t rate) {
  const bool low = rate == 1 || rate == 2;
  const bool middle = rate >= 3 && rate <= 5;
  switch (sampling_index) {
    case 0:
      return low ? &kTableC : middle ? &kTableA : &kTableB;
    case 1:
      return low ? &kTableC : &kTableA;
    default:
      return low ? &kTableD : middle ? &kTableA : &kTableB;
  }
}

constexpr std::array<uint8_t, kQuantiserClasses> kGroupedClasses = {0, 1, 2, 0,
                                                                    3};  // of 3, 5, 9 levels
constexpr uint32_t kGroupedCodes = 1u << 10;  // the widest grouped code has 10 bits

using UngroupTable = std::array<std::array<uint32_t, kGroupedCodes>, 4>;

UngroupTable BuildUngroupTable() {
  UngroupTable table{};
  for (uint32_t c = 0; c < kQuantiserClasses; ++c) {
    const Layer2Quantiser& q = kQuantisers[c];
    if (!q.grouped) continue;
    for (uint32_t v = 0; v < (1u << q.bits); ++v) {
      table[kGroupedClasses[c]][v] =
          v % q.levels | (v / q.levels % q.levels) << 8 | (v / q.levels / q.levels) << 16;
    }
  }
  return table;
}

// Made before the first frame; the decoder reads it without a check.
const UngroupTable kUngroupTable = BuildUngroupTable();

}  // namespace

const uint32_t* UngroupedCodes(uint32_t quantiser_class) {
  if (!kQuantisers[quantiser_class].grouped) return nullptr;
  return kUngroupTable[kGroupedClasses[quantiser_class]].data();
}

const Layer2Quantiser& QuantiserOf(uint32_t quantiser_class) {
  return kQuantisers[quantiser_class];
}

const Layer2AllocationTable* SelectAllocationTable(const MpaFrameHeader& header) {
  uint32_t rate = header.bitRateIndex;
  if (header.mode != MpaMode::kSingleChannel) {
    rate = kPerChannelRateOfPair[header.bitRateIndex % kPerChannelRateOfPair.size()];
  } else if (rate > kMaxPerChannelRate) {
    return nullptr;
  }
  return TableFor(header.samplingIndex, rate);
}

const std::array<float, kScaleFactorIndices>& ScaleFactors() {
  static const std::array<float, kScaleFactorIndices> factors = [] {
    std::array<float, kScaleFactorIndices> made{};
    for (uint32_t i = 0; i + 1 < kScaleFactorIndices; ++i) {
      made[i] =
          static_cast<float>(2.0 * std::exp2(-static_cast<double>(i) / 3.0)) * kSynthesisInputScale;
    }
    return made;
  }();
  return factors;
}

}  // namespace kelto
