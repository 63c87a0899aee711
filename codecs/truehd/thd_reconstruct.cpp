// Rebuilding the samples of a block: each channel's prediction filter, the noise source, the
// matrices that turn coded channels into output channels, and the output stage.
#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "codecs/truehd/thd_context.h"
#include "codecs/truehd/thd_matrix_sums.h"
#include "codecs/truehd/thd_row_packer.h"
#include "codecs/truehd/thd_tables.h"
#include "support/audio_format.h"
#include "support/bytes.h"

namespace kelto {
namespace {

static_assert(kThdMatrixSlots == kThdChannelSlots && kThdPackSlots == kThdChannelSlots);

constexpr int kFilterFractionBits = 23;
constexpr int kMatrixFractionBits = 22;
constexpr int kSampleShift = kThdSampleShift;
constexpr int32_t kOutputMax = 8388607;
constexpr int32_t kOutputMin = -8388608;

int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
int32_t ShiftLeft(int32_t value, unsigned bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) << bits);
}

// floor(acc × 2^−23) with every product and sum in double precision, in the order of the ring
// slots: the form that defines the result when a 64-bit sum might differ from it.
int32_t PredictInDouble(const ThdFilter& filter, uint32_t row) {
  double acc = 0;
  for (uint32_t slot = 0; slot < kThdMaxFirOrder; ++slot) {
    const uint32_t k = (row - slot - 1) & 7;
    acc += static_cast<double>(filter.firCoeff[k]) * static_cast<double>(filter.firState[slot]);
  }
  for (uint32_t slot = 0; slot < kThdMaxIirOrder; ++slot) {
    const uint32_t k = (row - slot - 1) & 3;
    acc += static_cast<double>(filter.iirCoeff[k]) * static_cast<double>(filter.iirState[slot]);
  }
  const double scaled = std::floor(std::ldexp(acc, -kFilterFractionBits));
  return Wrap(static_cast<int64_t>(std::clamp(scaled, -0x1p62, 0x1p62)));
}

int32_t PredictInInteger(const ThdFilter& filter, uint32_t row) {
  int64_t acc = 0;
  for (uint32_t k = 1; k <= filter.firOrder; ++k) {
    acc += int64_t{filter.firCoeff[k - 1]} * filter.firState[(row - k) & 7];
  }
  for (uint32_t k = 1; k <= filter.iirOrder; ++k) {
    acc += int64_t{filter.iirCoeff[k - 1]} * filter.iirState[(row - k) & 3];
  }
  return Wrap(acc >> kFilterFractionBits);
}

template <int Width>
void StoreOutput(uint8_t* at, int32_t v) {
  if constexpr (Width == 2) {
    StoreSample<2>(at, v >> 8);  // the top 16 of the 24 bits
  } else {
    StoreSample<Width>(at, v);
  }
}

struct OutputTarget {
  uint8_t* base;
  size_t frameBytes;
};

// The running extremes and parity are local: the byte stores could otherwise reach them, as far as
// the compiler can tell, and it would reload them for every sample.
template <int Width>
void WriteChannel(const ThdCoreContext& context, const ThdSubstream& substream, int ch,
                  uint32_t block_start, int output, OutputTarget target, int32_t& smallest,
                  int32_t& largest, uint32_t& parity) {
  const unsigned shift = static_cast<unsigned>(kSampleShift - substream.outputShift[ch]);
  const int32_t(*rows)[kThdChannelSlots] = context.samples + block_start;
  const uint32_t count = substream.blockSize;
  const size_t frame_bytes = target.frameBytes;
  int32_t low = smallest, high = largest;
  uint32_t bits = 0;
  if (output >= 0) {
    uint8_t* at = target.base + size_t{block_start} * frame_bytes + size_t(output) * Width;
    for (uint32_t i = 0; i < count; ++i, at += frame_bytes) {
      const int32_t v = rows[i][ch] >> shift;
      low = std::min(low, v);
      high = std::max(high, v);
      bits ^= static_cast<uint32_t>(v);
      StoreOutput<Width>(at, std::clamp(v, kOutputMin, kOutputMax));
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t v = rows[i][ch] >> shift;
      low = std::min(low, v);
      high = std::max(high, v);
      bits ^= static_cast<uint32_t>(v);
    }
  }
  smallest = low;
  largest = high;
  parity = bits;
}

// The output channel of decoded channel `ch`, or -1 when it is not written.
int OutputChannel(const ThdCoreContext& context, const ThdSubstream& substream, int ch,
                  const ThdSubstreamRole& role) {
  int o = substream.restart.channelAssign[ch];
  const int arrangement = context.sync.mlpAssignment;
  if (!context.sync.trueHd && context.config->remapMlpChannels &&
      arrangement >= kThdFirstRemappedArrangement && arrangement <= kThdLastRemappedArrangement &&
      o < 6) {
    o = kThdMlpOutputRemap[arrangement - kThdFirstRemappedArrangement][o];
    if (o < 0) return -1;
  }
  o += static_cast<int>(role.channelOffset);
  return o < static_cast<int>(context.config->channels) ? o : -1;
}

// Where every channel keeps the top 24 bits of its slot (no output shift), a block is written a
// row at a time: all eight slots of a row are taken at once, which the compiler turns into vector
// steps, and the values need no clamp. Slots above the substream's channels count as 0, which
// moves neither the extremes (they start at 0) nor the parity. The result is that of the channel
// at a time form above.
struct RowWrites {
  int count = 0;
  std::array<uint8_t, kThdChannelSlots> slot{};
  std::array<uint32_t, kThdChannelSlots> offset{};
};

using RowSlots = std::array<int32_t, kThdChannelSlots>;

// Each written slot of a row to its place in the frame.
template <int Width>
struct ScatteredStores {
  const RowWrites& writes;
  void operator()(uint8_t* frame, const RowSlots& v) const {
    for (int k = 0; k < writes.count; ++k)
      StoreOutput<Width>(frame + writes.offset[k], v[writes.slot[k]]);
  }
};

// Slots 0 to Count - 1 to consecutive places from the first. Three-byte samples but the last are
// stored as four bytes, whose top byte the next sample's store overwrites.
template <int Width, int Count>
struct ConsecutiveStores {
  uint32_t first;
  void operator()(uint8_t* frame, const RowSlots& v) const {
    uint8_t* at = frame + first;
    for (int k = 0; k < Count; ++k, at += Width) {
      if (Width == 3 && k + 1 < Count) {
        StoreSample<4>(at, v[k]);
      } else {
        StoreOutput<Width>(at, v[k]);
      }
    }
  }
};

// Only the first `Lanes` slots are read: two for a stereo substream, else all eight.
template <int Width, int Lanes, class Stores>
void WriteRows(const ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start,
               Stores stores, OutputTarget target, int32_t& smallest, int32_t& largest) {
  const int last = substream.restart.maxMatrixChannel;
  std::array<int32_t, Lanes> low{}, high{}, used{};
  std::array<uint32_t, Lanes> bits{};
  for (int c = 0; c < Lanes; ++c) used[c] = c <= last ? -1 : 0;
  const int32_t(*rows)[kThdChannelSlots] = context.samples + block_start;
  uint8_t* at = target.base + size_t{block_start} * target.frameBytes;
  // Read once: the byte stores might reach the substream, as far as the compiler can tell.
  const uint32_t count = substream.blockSize;
  const size_t frame_bytes = target.frameBytes;
  for (uint32_t i = 0; i < count; ++i, at += frame_bytes) {
    RowSlots v{};
    for (int c = 0; c < Lanes; ++c) {
      v[c] = (rows[i][c] >> kSampleShift) & used[c];
      low[c] = std::min(low[c], v[c]);
      high[c] = std::max(high[c], v[c]);
      bits[c] ^= static_cast<uint32_t>(v[c]);
    }
    stores(at, v);
  }
  for (int c = 0; c < Lanes; ++c) {
    smallest = std::min(smallest, low[c]);
    largest = std::max(largest, high[c]);
  }
  for (int c = 0; c <= last; ++c) substream.losslessAccumulator ^= (bits[c] & 0xFFFFFF) << c;
}

// 24-bit samples of the usual layouts, with the row packer.
void Pack(const ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start,
          int channels, OutputTarget target, uint32_t first, int32_t& smallest, int32_t& largest) {
  static const ThdPackRowsFn pack_rows = ThdPackRows();
  const int last = substream.restart.maxMatrixChannel;
  const ThdPackedBlock block{context.samples + block_start, substream.blockSize, last,
                             target.base + size_t{block_start} * target.frameBytes + first,
                             target.frameBytes};
  ThdPackStats stats;
  pack_rows(channels, block, stats);
  smallest = std::min(smallest, stats.smallest);
  largest = std::max(largest, stats.largest);
  for (int c = 0; c <= last; ++c)
    substream.losslessAccumulator ^= (stats.parity[c] & 0xFFFFFF) << c;
}

// Where the written slots are 0, 1, 2, ... in consecutive places, as for the usual layouts of
// two, six and eight channels, the stores unroll; 24-bit samples go to the row packer.
template <int Width>
void WriteRowsAt(const ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start,
                 const RowWrites& writes, OutputTarget target, int32_t& smallest,
                 int32_t& largest) {
  bool consecutive = writes.count > 0;
  for (int k = 0; k < writes.count; ++k) {
    consecutive = consecutive && writes.slot[k] == k &&
                  writes.offset[k] == writes.offset[0] + uint32_t(k * Width);
  }
  const bool stereo = substream.restart.maxMatrixChannel < 2;
  auto write = [&](auto stores) {
    if (stereo) {
      WriteRows<Width, 2>(context, substream, block_start, stores, target, smallest, largest);
    } else {
      WriteRows<Width, kThdChannelSlots>(context, substream, block_start, stores, target, smallest,
                                         largest);
    }
  };
  const uint32_t first = writes.offset[0];
  if constexpr (Width == 3) {
    if (consecutive && (writes.count == 8 || writes.count == 6 || (writes.count == 2 && stereo))) {
      return Pack(context, substream, block_start, writes.count, target, first, smallest, largest);
    }
  }
  if (consecutive && writes.count == 8) return write(ConsecutiveStores<Width, 8>{first});
  if (consecutive && writes.count == 6) return write(ConsecutiveStores<Width, 6>{first});
  if (consecutive && writes.count == 2) return write(ConsecutiveStores<Width, 2>{first});
  write(ScatteredStores<Width>{writes});
}

}  // namespace

// The channels that one pass of a fixed-order filter runs over, each with its own filter.
constexpr int kMaxFilterLanes = 2;
struct FilterLanes {
  std::array<ThdFilter*, kMaxFilterLanes> filter{};
  std::array<int, kMaxFilterLanes> ch{};
  std::array<unsigned, kMaxFilterLanes> q{};
};

// A filter of fixed orders over the rows of a block: the taps unroll, and the coefficients and the
// last states stay in registers, so that each row waits on the one before only through arithmetic.
// Two channels run side by side, so that one's arithmetic fills the other's wait, at the higher of
// their orders. The sum is the 64-bit one, which equals the double-precision one for such filters.
template <int Fir, int Iir, int Lanes>
void FilterBlockFixed(const FilterLanes& lanes, int32_t (*samples)[kThdChannelSlots],
                      uint32_t block_start, uint32_t block_end) {
  uint32_t keep[Lanes];
  int ch[Lanes];
  unsigned q[Lanes];
  // fir[l][k] and iir[l][k] are the states of k + 1 rows before the current one; the IIR ring
  // takes each row's state, so that it ends as the general form leaves it.
  int64_t fir_coeff[Lanes][Fir + 1] = {}, iir_coeff[Lanes][Iir + 1] = {};
  int64_t fir[Lanes][Fir + 1] = {}, iir[Lanes][Iir + 1] = {};
  int32_t iir_ring[Lanes][kThdMaxIirOrder];
  for (int l = 0; l < Lanes; ++l) {
    const ThdFilter& filter = *lanes.filter[l];
    ch[l] = lanes.ch[l];
    q[l] = lanes.q[l];
    keep[l] = ~((1u << q[l]) - 1);
    // A lane of lower orders than the pass's has 0 for the taps past its own.
    for (int k = 0; k < Fir; ++k) {
      fir_coeff[l][k] = k < filter.firOrder ? filter.firCoeff[k] : 0;
      fir[l][k] = filter.firState[(block_start - 1 - k) & 7];
    }
    for (int k = 0; k < Iir; ++k) {
      iir_coeff[l][k] = k < filter.iirOrder ? filter.iirCoeff[k] : 0;
      iir[l][k] = filter.iirState[(block_start - 1 - k) & 3];
    }
  }
  for (uint32_t row = block_start; row < block_end; ++row) {
    for (int l = 0; l < Lanes; ++l) {
      // The older states' products first and the last row's two at the end, so that a row waits
      // on the one before only for one product and the additions after it. The sum cannot pass
      // 64 bits, so any order of it gives the same value.
      int64_t acc = 0;
      for (int k = Fir - 1; k > 0; --k) acc += fir_coeff[l][k] * fir[l][k];
      for (int k = Iir - 1; k > 0; --k) acc += iir_coeff[l][k] * iir[l][k];
      if constexpr (Iir > 0) acc += iir_coeff[l][0] * iir[l][0];
      if constexpr (Fir > 0) acc += fir_coeff[l][0] * fir[l][0];
      const int32_t pred = Wrap(acc >> kFilterFractionBits);
      const uint32_t sum = (static_cast<uint32_t>(samples[row][ch[l]]) << q[l]) +
                           (static_cast<uint32_t>(pred) << kSampleShift);
      const auto sample = static_cast<int32_t>(sum & keep[l]);
      samples[row][ch[l]] = sample;
      for (int k = Fir; k > 0; --k) fir[l][k] = fir[l][k - 1];
      fir[l][0] = sample;
      const auto state = static_cast<int32_t>(static_cast<uint32_t>(sample) -
                                              (static_cast<uint32_t>(pred) << kSampleShift));
      for (int k = Iir; k > 0; --k) iir[l][k] = iir[l][k - 1];
      iir[l][0] = state;
      iir_ring[l][row & 3] = state;
    }
  }
  // Blocks are at least as long as either ring.
  for (int l = 0; l < Lanes; ++l) {
    ThdFilter& filter = *lanes.filter[l];
    for (uint32_t k = 1; k <= kThdMaxFirOrder; ++k) {
      filter.firState[(block_end - k) & 7] = samples[block_end - k][ch[l]];
    }
    for (uint32_t k = 0; k < kThdMaxIirOrder; ++k) filter.iirState[k] = iir_ring[l][k];
  }
}

// Any filter, in either form of the sum.
void FilterBlockGeneral(ThdFilter& filter, int32_t (*samples)[kThdChannelSlots], int ch,
                        uint32_t block_start, uint32_t block_end, unsigned q) {
  const uint32_t keep = ~((1u << q) - 1);
  for (uint32_t row = block_start; row < block_end; ++row) {
    const int32_t pred =
        filter.exactInInteger ? PredictInInteger(filter, row) : PredictInDouble(filter, row);
    const uint32_t sum = (static_cast<uint32_t>(samples[row][ch]) << q) +
                         (static_cast<uint32_t>(pred) << kSampleShift);
    const auto sample = static_cast<int32_t>(sum & keep);
    samples[row][ch] = sample;
    filter.firState[row & 7] = sample;
    filter.iirState[row & 3] = static_cast<int32_t>(static_cast<uint32_t>(sample) -
                                                    (static_cast<uint32_t>(pred) << kSampleShift));
  }
}

using FilterBlockFn = void (*)(const FilterLanes&, int32_t (*)[kThdChannelSlots], uint32_t,
                               uint32_t);

template <int Lanes, size_t... Index>
constexpr std::array<FilterBlockFn, sizeof...(Index)> MakeFilterTable(
    std::index_sequence<Index...>) {
  return {&FilterBlockFixed<int(Index / (kThdMaxIirOrder + 1)), int(Index % (kThdMaxIirOrder + 1)),
                            Lanes>...};
}

// By the number of channels, then FIR order × (IIR order + 1) + IIR order.
constexpr size_t kFilterKinds = (kThdMaxFirOrder + 1) * (kThdMaxIirOrder + 1);
constexpr std::array<std::array<FilterBlockFn, kFilterKinds>, kMaxFilterLanes> kFilterBlocks = {
    MakeFilterTable<1>(std::make_index_sequence<kFilterKinds>()),
    MakeFilterTable<2>(std::make_index_sequence<kFilterKinds>())};

size_t FilterKind(const ThdFilter& filter) {
  return size_t{filter.firOrder} * (kThdMaxIirOrder + 1) + filter.iirOrder;
}

// The kind that runs two filters side by side: the higher of each order.
size_t PairKind(const ThdFilter& a, const ThdFilter& b) {
  return size_t{std::max(a.firOrder, b.firOrder)} * (kThdMaxIirOrder + 1) +
         std::max(a.iirOrder, b.iirOrder);
}

int32_t ThdPredict(const ThdFilter& filter, uint32_t row, bool in_double) {
  return in_double ? PredictInDouble(filter, row) : PredictInInteger(filter, row);
}

// The rings of a filter with no taps: the last rows, already in place (blocks are at least as long
// as either ring).
void KeepLastRows(ThdFilter& filter, const int32_t (*samples)[kThdChannelSlots], int ch,
                  uint32_t block_end) {
  for (uint32_t k = 1; k <= kThdMaxFirOrder; ++k) {
    filter.firState[(block_end - k) & 7] = samples[block_end - k][ch];
  }
  for (uint32_t k = 1; k <= kThdMaxIirOrder; ++k) {
    filter.iirState[(block_end - k) & 3] = samples[block_end - k][ch];
  }
}

void ThdApplyFilters(ThdSubstream& substream, int32_t (*samples)[kThdChannelSlots],
                     uint32_t block_start) {
  const ThdRestartHeader& h = substream.restart;
  const uint32_t block_end = block_start + substream.blockSize;
  FilterLanes waiting;  // a channel of a fixed-order filter, until another comes to pair with it
  bool holding = false;
  for (int ch = h.minChannel; ch <= h.maxChannel; ++ch) {
    ThdFilter& filter = substream.filters[ch];
    if (ThdFilterHasNoTaps(filter)) {
      KeepLastRows(filter, samples, ch, block_end);
      continue;
    }
    const unsigned q = substream.quantStep[ch] + kSampleShift;
    if (!filter.exactInInteger) {
      FilterBlockGeneral(filter, samples, ch, block_start, block_end, q);
      continue;
    }
    if (holding) {
      waiting.filter[1] = &filter;
      waiting.ch[1] = ch;
      waiting.q[1] = q;
      kFilterBlocks[1][PairKind(*waiting.filter[0], filter)](waiting, samples, block_start,
                                                             block_end);
      holding = false;
      continue;
    }
    waiting.filter[0] = &filter;
    waiting.ch[0] = ch;
    waiting.q[0] = q;
    holding = true;
  }
  if (holding)
    kFilterBlocks[0][FilterKind(*waiting.filter[0])](waiting, samples, block_start, block_end);
}

namespace {

uint32_t MlpNoiseSeedStep(uint32_t seed) {
  return ((seed & 0x7F) << 16) ^ ((seed >> 7) << 5) ^ (seed >> 7);
}

// Whether anything reads the MLP form's noise channels: a matrix with a coefficient on either,
// or a written channel past the coded ones.
bool MlpNoiseIsRead(const ThdSubstream& substream) {
  const ThdRestartHeader& h = substream.restart;
  if (h.maxMatrixChannel > h.maxChannel) return true;
  const int first = h.maxChannel + 1;
  for (uint32_t m = 0; m < substream.matrixCount; ++m) {
    const ThdMatrix& matrix = substream.matrices[m];
    if (matrix.coeff[first] != 0 || matrix.coeff[first + 1] != 0) return true;
  }
  return false;
}

}  // namespace

void ThdGenerateNoise(ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start,
                      bool first_block) {
  ThdRestartHeader& h = substream.restart;
  uint32_t seed = h.noiseSeed;
  if (h.restartSync == kThdRestartSyncMlp) {
    // Two noise channels above the coded ones, new values every row. Where no matrix reads them
    // and no output channel is one of them, only the seed moves on.
    const int first = h.maxChannel + 1;
    const uint32_t rows = substream.blockSize;
    if (MlpNoiseIsRead(substream)) {
      const unsigned shift = h.noiseShift + kSampleShift;
      int32_t(*row)[kThdChannelSlots] = context.samples + block_start;
      for (uint32_t i = 0; i < rows; ++i) {
        row[i][first] = ShiftLeft(static_cast<int8_t>(seed >> 15), shift);
        row[i][first + 1] = ShiftLeft(static_cast<int8_t>(seed >> 7), shift);
        seed = MlpNoiseSeedStep(seed);
      }
    } else {
      for (uint32_t i = 0; i < rows; ++i) seed = MlpNoiseSeedStep(seed);
    }
  } else if (first_block) {
    // One table of noise for the access unit, which the matrices index. Most streams' matrices
    // add no noise: the table is made when one first does, and the seed moves on as making it
    // would move it.
    context.noiseLen = 1u << std::bit_width(context.samplesPerAU);
    context.noiseLen = std::min<uint32_t>(context.noiseLen, kThdMaxNoise);
    context.noiseTableSeed = seed;
    context.noiseTablePending = true;
    seed = ThdAdvanceNoiseSeed(context.noiseJump, seed, context.noiseLen);
  }
  h.noiseSeed = seed;
}

uint32_t ThdAdvanceNoiseSeed(ThdNoiseJump& jump, uint32_t seed, uint32_t steps) {
  if (steps == 0) return seed;
  if (jump.steps != steps) {
    // Each byte value's image is the sum of the images of its bits.
    jump.steps = steps;
    for (int byte = 0; byte < 3; ++byte) {
      auto& images = jump.byBytes[byte];
      images[0] = 0;
      for (uint32_t bit = 0; bit < 8; ++bit) {
        uint32_t image = 1u << (8 * byte + bit);
        for (uint32_t k = 0; k < steps; ++k) image = ThdNoiseSeedStep(image);
        const uint32_t low = 1u << bit;
        for (uint32_t v = low; v < 2 * low; ++v) images[v] = images[v - low] ^ image;
      }
    }
  }
  // The first step keeps only the low 23 bits.
  return jump.byBytes[0][seed & 0xFF] ^ jump.byBytes[1][(seed >> 8) & 0xFF] ^
         jump.byBytes[2][(seed >> 16) & 0x7F];
}

namespace {

void MakeNoiseTable(ThdCoreContext& context) {
  uint32_t seed = context.noiseTableSeed;
  for (uint32_t i = 0; i < context.noiseLen; ++i) {
    context.noise[i] = ShiftLeft(kThdNoiseTable[(seed >> 15) & 0xFF], kSampleShift);
    seed = ThdNoiseSeedStep(seed);
  }
  context.noiseTablePending = false;
}

}  // namespace

// Each matrix's sums come first, over all rows of the block, and then its output channel; a
// matrix reads what the ones before it wrote.
void ThdApplyMatrices(ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start) {
  const ThdRestartHeader& h = substream.restart;
  const bool mlp_form = h.restartSync == kThdRestartSyncMlp;
  const uint32_t n = substream.matrixCount;
  const uint32_t noise_mask = context.noiseLen - 1;  // the noise table's length is a power of two
  const uint32_t rows = substream.blockSize;
  static const ThdMatrixSumsFn matrix_sums = ThdMatrixSums();
  static const ThdMatrixOutputFn matrix_output = ThdMatrixOutputAvx2();
  int64_t sums[kThdMaxRows];
  for (uint32_t m = 0; m < n; ++m) {
    const ThdMatrix& matrix = substream.matrices[m];
    const uint32_t out = matrix.outChannel;
    const bool bypass = matrix.lsbBypass;
    const unsigned q = substream.quantStep[out] + kSampleShift;
    const uint32_t keep = bypass ? ~0u : ~((1u << q) - 1);
    const bool noise = !mlp_form && matrix.noiseShift > 0 && context.noiseLen > 0;
    // Coefficients past the matrix's inputs are 0: all eight slots can be summed.
    if (!noise && !bypass && matrix_output) {
      matrix_output(context.samples + block_start, rows, matrix.coeff.data(), out, keep);
      continue;
    }
    matrix_sums(context.samples + block_start, rows, matrix.coeff.data(), sums);
    if (noise && context.noiseTablePending) MakeNoiseTable(context);
    const unsigned noise_shift = matrix.noiseShift + kMatrixFractionBits - 15;
    const uint32_t stride = 2 * n + 1 - 2 * m, offset = n - m;
    for (uint32_t i = 0; i < rows; ++i) {
      const uint32_t row = block_start + i;
      int64_t acc = sums[i];
      if (noise) acc += int64_t{context.noise[(stride * row + offset) & noise_mask]} << noise_shift;
      int32_t v = Wrap(acc >> kMatrixFractionBits);
      if (bypass) {
        v = Wrap(int64_t{v} + (context.bypass[i] >> 7));
        context.bypass[i] = static_cast<uint8_t>(context.bypass[i] << 1);
      }
      context.samples[row][out] =
          static_cast<int32_t>(static_cast<uint32_t>(ShiftLeft(v, kSampleShift)) & keep);
    }
  }
}

uint32_t ThdWriteOutput(ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start,
                        bool, const ThdSubstreamRole& role) {
  const ThdCoreConfig& config = *context.config;
  const int width = static_cast<int>(BytesPerSample(config.containerBits));
  const OutputTarget target{context.outputPosition, size_t{config.channelStride} * width};
  int32_t smallest = 0, largest = 0;
  const ThdRestartHeader& h = substream.restart;
  bool unshifted = width >= 2 && width <= 4;
  RowWrites writes;
  for (int ch = 0; ch <= h.maxMatrixChannel; ++ch) {
    const int o = OutputChannel(context, substream, ch, role);
    if (o >= 0) {
      context.writtenChannels |= 1u << o;
      writes.slot[writes.count] = static_cast<uint8_t>(ch);
      writes.offset[writes.count++] = static_cast<uint32_t>(o * width);
    }
    unshifted = unshifted && substream.outputShift[ch] == 0;
  }
  if (unshifted) {
    WithSampleWidth(static_cast<uint32_t>(width), [&]<int Width>() {
      WriteRowsAt<Width>(context, substream, block_start, writes, target, smallest, largest);
    });
  }
  for (int ch = 0; !unshifted && ch <= h.maxMatrixChannel; ++ch) {
    const int o = OutputChannel(context, substream, ch, role);
    uint32_t parity = 0;
    switch (width) {
      case 2:
        WriteChannel<2>(context, substream, ch, block_start, o, target, smallest, largest, parity);
        break;
      case 3:
        WriteChannel<3>(context, substream, ch, block_start, o, target, smallest, largest, parity);
        break;
      default:
        WriteChannel<4>(context, substream, ch, block_start, o, target, smallest, largest, parity);
        break;
    }
    substream.losslessAccumulator ^= (parity & 0xFFFFFF) << ch;
  }
  context.auWritten = true;
  context.writtenRows = std::max(context.writtenRows, block_start + substream.blockSize);
  uint32_t result = 0;
  if (((int64_t{largest} * 2) >> h.peakBits) > 0 || ((int64_t{smallest} * 2) >> h.peakBits) < -1) {
    result |= kThdPeakOutOfRange;
  }
  if (!(context.mode & kThdNoDrc) && context.sync.trueHd) {
    result |= ThdDrcApply(context, substream, block_start, role);
  }
  return result;
}

uint32_t ThdLosslessCheck(ThdCoreContext& context, int s, uint8_t expected) {
  const uint32_t acc = context.substreams[s].losslessAccumulator;
  const auto folded = static_cast<uint8_t>(acc ^ acc >> 8 ^ acc >> 16 ^ acc >> 24);
  if (folded == expected) return 0;
  if (s < 3) context.losslessThisCall[s] = false;
  return kThdLosslessCheckFailed;
}

}  // namespace kelto
