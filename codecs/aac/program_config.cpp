#include "codecs/aac/program_config.h"

#include <initializer_list>

#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr size_t kAdtsHeaderBytes = 7;
constexpr size_t kAdtsCheckWordBytes = 2;      // a raw data block's position, or the CRC
constexpr uint32_t kProgramConfigElement = 5;  // id_syn_ele of a PCE
constexpr uint8_t kEndElementByte = 0xE0;      // id_syn_ele of the END element, then padding
constexpr uint32_t kMaxFrameLength = (1u << 13) - 1;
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

  void Skip(size_t bits) {
    position_ += bits;
    ran_out_ |= position_ > size_ * 8;
  }
  void AlignToByte() { position_ = (position_ + 7) / 8 * 8; }
  size_t BytePosition() const { return position_ / 8; }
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
  uint32_t front, side, back, lfe, data, coupling;
};

// The counts, and the mixdown fields that stand between them and the element lists.
ElementCounts ReadCounts(BitReader& bits) {
  bits.Read(4 + 2 + 4);  // element instance tag, object type, sampling frequency index
  ElementCounts counts{};
  counts.front = bits.Read(4);
  counts.side = bits.Read(4);
  counts.back = bits.Read(4);
  counts.lfe = bits.Read(2);
  counts.data = bits.Read(3);
  counts.coupling = bits.Read(4);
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

// The fields after the lists, which say nothing of the speakers: the element ends after its
// comment, which begins at a byte as counted from the raw data block's start (in ADTS, a byte of
// the frame).
size_t ReadToTheEnd(BitReader& bits, const ElementCounts& counts) {
  bits.Skip(4 * counts.data);      // element tags
  bits.Skip(5 * counts.coupling);  // independently switched flags and element tags
  bits.AlignToByte();
  bits.Skip(8 * size_t{bits.Read(8)});  // the comment
  return bits.RanOut() ? 0 : bits.BytePosition();
}

// The first raw data block follows the header, and its CRC and block positions when present.
size_t ElementsStart(const uint8_t* frame) {
  const bool protection_absent = (frame[1] & 1) != 0;
  const uint32_t raw_blocks = frame[6] & 3;
  return kAdtsHeaderBytes + (protection_absent ? 0 : kAdtsCheckWordBytes * (raw_blocks + 1));
}

}  // namespace

ProgramConfigLayout ReadAdtsProgramConfig(const uint8_t* frame, size_t size) {
  if (size < kAdtsHeaderBytes) return {ProgramConfigLayout::kTruncated};
  BitReader bits(frame, size, ElementsStart(frame));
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
  return {ProgramConfigLayout::kLayout, channels, placer.Mask(), ReadToTheEnd(bits, counts)};
}

std::vector<uint8_t> AdtsProgramConfigFrame(const uint8_t* frame, size_t size) {
  const ProgramConfigLayout layout = ReadAdtsProgramConfig(frame, size);
  if (layout.result != ProgramConfigLayout::kLayout || layout.mask == 0 || layout.end == 0) {
    return {};
  }
  const size_t start = ElementsStart(frame);
  const size_t length = kAdtsHeaderBytes + (layout.end - start) + 1;
  if (length > kMaxFrameLength) return {};

  // The header stays as it was, but for its length, one raw data block and no CRC.
  std::vector<uint8_t> alone(frame, frame + kAdtsHeaderBytes);
  alone[1] |= 1;  // protection absent
  alone[3] = static_cast<uint8_t>((alone[3] & 0xFC) | length >> 11);
  alone[4] = static_cast<uint8_t>(length >> 3);
  alone[5] = static_cast<uint8_t>((alone[5] & 0x1F) | (length & 7) << 5);
  alone[6] &= 0xFC;  // one raw data block
  alone.insert(alone.end(), frame + start, frame + layout.end);
  alone.push_back(kEndElementByte);
  return alone;
}

}  // namespace kelto
