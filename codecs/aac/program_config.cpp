#include "codecs/aac/program_config.h"

#include <initializer_list>

#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr size_t kAdtsHeaderBytes = 7;
constexpr size_t kAdtsCheckWordBytes = 2;      // a raw data block's position, or the CRC
constexpr uint32_t kProgramConfigElement = 5;  // id_syn_ele of a PCE
constexpr uint32_t kFullRange = ((1u << kSpeakerCount) - 1) & ~kSpeakerLfe;
constexpr uint32_t kTopFrontPair = kSpeakerTopFrontLeft | kSpeakerTopFrontRight;
constexpr uint32_t kTopBackPair = kSpeakerTopBackLeft | kSpeakerTopBackRight;

// Where an element goes when its own place is taken: a pair to a free pair, a single channel to a
// free middle speaker, and either to whatever speaker is still free.
constexpr std::initializer_list<uint32_t> kPairs = {kFrontPair, kCentrePair,   kSidePair,
                                                    kBackPair,  kTopFrontPair, kTopBackPair};
constexpr std::initializer_list<uint32_t> kSingles = {kSpeakerFrontCentre, kSpeakerBackCentre,
                                                      kSpeakerTopCentre, kSpeakerTopFrontCentre,
                                                      kSpeakerTopBackCentre};

// Most significant bit first; past the end it reads zeros and remembers that it ran out.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size, size_t first_byte)
      : data_(data), size_(size), position_(first_byte * 8) {}

  uint32_t Read(unsigned bits) {
    uint32_t value = 0;
    for (unsigned i = 0; i < bits; ++i, ++position_) {
      const size_t byte = position_ / 8;
      const uint32_t bit = byte < size_ ? data_[byte] >> (7 - position_ % 8) & 1 : 0;
      ran_out_ |= byte >= size_;
      value = value << 1 | bit;
    }
    return value;
  }

  bool RanOut() const { return ran_out_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_;
  bool ran_out_ = false;
};

// Gives each element a speaker, or a pair of them, among those still free.
class SpeakerPlacer {
 public:
  void Single(uint32_t own) {
    if (Take(own)) return;
    for (const uint32_t speaker : kSingles) {
      if (Take(speaker)) return;
    }
    if (!Take(LowestSpeaker(kFullRange & ~mask_))) complete_ = false;
  }

  void Pair(std::initializer_list<uint32_t> own) {
    for (const uint32_t pair : own) {
      if (Take(pair)) return;
    }
    for (const uint32_t pair : kPairs) {
      if (Take(pair)) return;
    }
    Single(0);
    Single(0);
  }

  // Empty when some channel found no speaker.
  uint32_t Mask() const { return complete_ ? mask_ : 0; }

 private:
  bool Take(uint32_t speakers) {
    if (speakers == 0 || (mask_ & speakers) != 0) return false;
    mask_ |= speakers;
    return true;
  }

  uint32_t mask_ = 0;
  bool complete_ = true;
};

struct ElementCounts {
  uint32_t front, side, back, lfe;
};

// The counts, and the mixdown fields that stand between them and the element lists.
ElementCounts ReadCounts(BitReader& bits) {
  bits.Read(4 + 2 + 4);  // element instance tag, object type, sampling frequency index
  ElementCounts counts{};
  counts.front = bits.Read(4);
  counts.side = bits.Read(4);
  counts.back = bits.Read(4);
  counts.lfe = bits.Read(2);
  bits.Read(3 + 4);                // associated data and coupling channel elements
  if (bits.Read(1)) bits.Read(4);  // mono mixdown element
  if (bits.Read(1)) bits.Read(4);  // stereo mixdown element
  if (bits.Read(1)) bits.Read(3);  // matrix mixdown index and pseudo surround
  return counts;
}

// One list of front, side or back elements, each a pair or a single channel, from the middle
// outwards. Answers the channels it holds.
uint32_t PlaceList(BitReader& bits, uint32_t count, SpeakerPlacer& placer, uint32_t single,
                   std::initializer_list<uint32_t> pairs) {
  uint32_t channels = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const bool pair = bits.Read(1) != 0;
    bits.Read(4);  // element tag
    if (pair) {
      placer.Pair(pairs);
    } else {
      placer.Single(single);
    }
    channels += pair ? 2 : 1;
  }
  return channels;
}

}  // namespace

ProgramConfigLayout ReadAdtsProgramConfig(const uint8_t* frame, size_t size) {
  if (size < kAdtsHeaderBytes) return {ProgramConfigLayout::kTruncated};
  const bool protection_absent = (frame[1] & 1) != 0;
  const uint32_t raw_blocks = frame[6] & 3;
  const size_t start =
      kAdtsHeaderBytes + (protection_absent ? 0 : kAdtsCheckWordBytes * (raw_blocks + 1));
  BitReader bits(frame, size, start);
  const uint32_t element = bits.Read(3);
  if (bits.RanOut()) return {ProgramConfigLayout::kTruncated};
  if (element != kProgramConfigElement) return {ProgramConfigLayout::kNone};

  const ElementCounts counts = ReadCounts(bits);
  SpeakerPlacer placer;
  uint32_t channels =
      PlaceList(bits, counts.front, placer, kSpeakerFrontCentre, {kFrontPair, kCentrePair});
  channels += PlaceList(bits, counts.side, placer, 0, {kSidePair});
  channels += PlaceList(bits, counts.back, placer, kSpeakerBackCentre, {kBackPair, kSidePair});
  for (uint32_t i = 0; i < counts.lfe; ++i) {
    bits.Read(4);  // element tag
    placer.Single(kSpeakerLfe);
  }
  channels += counts.lfe;
  if (bits.RanOut()) return {ProgramConfigLayout::kTruncated};
  return {ProgramConfigLayout::kLayout, channels, placer.Mask()};
}

}  // namespace kelto
