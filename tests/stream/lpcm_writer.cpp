/*
 * Makes seeded random PCM signals, lays them out as plain, DVD or Blu-ray LPCM bytes, and gives
 * the little-endian PCM to hold a decoder's output against. Samples stay 24-bit values, aligned to
 * the top, until the moment they are written, when a shift brings them to the target width.
 * WriteLpcm and ExpectedPcm each apply the rule that drops an unpaired last DVD frame, so a change
 * to one needs the same change in the other.
 */
#include "tests/stream/lpcm_writer.h"

#include <array>
#include <bit>
#include <random>

#include "support/channel_mask.h"

namespace kelto::testing {
namespace {

// The sample at the stream's width.
int32_t AtWidth(int32_t sample24, uint32_t bits) { return sample24 >> (24 - bits); }

void PutBigEndian(std::vector<uint8_t>& out, int32_t value, uint32_t bytes) {
  for (uint32_t i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutLittleEndian(std::vector<uint8_t>& out, int32_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Two frames: the top 16 bits of their samples, then the low 4 bits (two a byte) or 8 bits.
void PutDvdGroup(std::vector<uint8_t>& out, const int32_t* samples, uint32_t count, uint32_t bits) {
  // The shift by 8 leaves the top 16 of 24 bits: 0x123450 goes out as 12 34 here, and its low
  // nibble 5 follows after all the group's top halves.
  for (uint32_t i = 0; i < count; ++i) PutBigEndian(out, samples[i] >> 8, 2);
  if (bits == 24) {
    for (uint32_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(samples[i]));
    return;
  }
  // `count` is twice the channel count, hence even, which keeps samples[i + 1] inside the group
  // even for mono.
  for (uint32_t i = 0; i < count; i += 2) {
    const auto high = static_cast<uint8_t>((samples[i] >> 4) & 0xF);
    const auto low = static_cast<uint8_t>((samples[i + 1] >> 4) & 0xF);
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
}

// Rounds up to whole bytes: 16 bits take 2, while 20 and 24 both take 3.
uint32_t ContainerBytes(uint32_t bits) { return (bits + 7) / 8; }

constexpr uint32_t kL = kSpeakerFrontLeft, kR = kSpeakerFrontRight, kC = kSpeakerFrontCentre,
                   kLfe = kSpeakerLfe, kS = kSpeakerBackCentre, kLs = kSpeakerSideLeft,
                   kRs = kSpeakerSideRight, kLrs = kSpeakerBackLeft, kRrs = kSpeakerBackRight;

// The assignments of the Blu-ray format: mono, stereo, 3/0, 2/1, 3/1, 2/2, 3/2, 3/2 with LFE,
// 3/4 and 3/4 with LFE, their surrounds after the fronts and the LFE last.
const std::array<BdLpcmAssignment, 10> kBdAssignments = {{
    {1, {kC}},
    {3, {kL, kR}},
    {4, {kL, kR, kC}},
    {5, {kL, kR, kS}},
    {6, {kL, kR, kC, kS}},
    {7, {kL, kR, kLs, kRs}},
    {8, {kL, kR, kC, kLs, kRs}},
    {9, {kL, kR, kC, kLs, kRs, kLfe}},
    {10, {kL, kR, kC, kLs, kLrs, kRrs, kRs}},
    {11, {kL, kR, kC, kLs, kLrs, kRrs, kRs, kLfe}},
}};

// Any rate but 48 and 96 kHz gets the 192 kHz code, so callers must keep to these three rates.
uint8_t BdRateCode(uint32_t sample_rate) {
  switch (sample_rate) {
    case 48000:
      return 1;
    case 96000:
      return 4;
    default:
      return 5;  // 192 kHz
  }
}

}  // namespace

LpcmSignal LpcmSignal::Make(uint32_t channels, uint32_t sample_rate, uint32_t bits,
                            uint32_t frames) {
  LpcmSignal signal{channels, sample_rate, bits, {}};
  // The seed depends on channels and width alone, so equal arguments give equal samples and a
  // failure can be repeated.
  std::mt19937 random(channels * 1000 + bits);
  std::uniform_int_distribution<int32_t> value(-(1 << 23), (1 << 23) - 1);
  signal.samples.resize(size_t{frames} * channels);
  // Clears the bits below the stream's width, so that writing the sample loses nothing: at 20 bits
  // the mask drops the low 4, at 24 it drops none.
  for (int32_t& s : signal.samples) s = value(random) & ~((1 << (24 - bits)) - 1);
  return signal;
}

std::vector<uint8_t> WriteLpcm(const LpcmSignal& signal, LpcmStream kind) {
  std::vector<uint8_t> out;
  const bool grouped = kind == LpcmStream::kDvd && signal.bits > 16;
  if (grouped) {
    const uint32_t group = 2 * signal.channels;
    // An odd last frame does not fill a group of two and is left out. 16-bit DVD streams have no
    // groups and take the per-sample path below.
    for (size_t at = 0; at + group <= signal.samples.size(); at += group) {
      PutDvdGroup(out, &signal.samples[at], group, signal.bits);
    }
    return out;
  }
  const uint32_t bytes = ContainerBytes(signal.bits);
  for (const int32_t s : signal.samples) {
    // Blu-ray keeps 20 bits in the top of a 3-byte container.
    const int32_t value =
        kind == LpcmStream::kBluRay ? AtWidth(s, bytes * 8) : AtWidth(s, signal.bits);
    if (kind == LpcmStream::kPlain) {
      PutLittleEndian(out, value, bytes);
    } else {
      PutBigEndian(out, value, bytes);
    }
  }
  return out;
}

uint32_t BdLpcmAssignment::Mask() const {
  uint32_t mask = 0;
  for (const uint32_t speaker : speakers) mask |= speaker;
  return mask;
}

std::optional<BdLpcmAssignment> BdLpcmAssignmentOf(uint32_t mask) {
  // Masks carry no order, so the match is on the set of speakers alone. A mask of 0 finds nothing,
  // since each entry has at least one speaker.
  for (const BdLpcmAssignment& assignment : kBdAssignments) {
    if (assignment.Mask() == mask) return assignment;
  }
  return std::nullopt;
}

std::vector<uint8_t> WriteBdLpcmFrame(const LpcmSignal& signal, const BdLpcmAssignment& assignment,
                                      uint32_t first, uint32_t frames) {
  const uint32_t bytes = ContainerBytes(signal.bits);
  // Counts the padding slot but not the 4 header bytes, and must fit 16 bits: 80 frames of 3
  // speakers at 20 bits give 80 * 4 * 3 = 960.
  const uint32_t payload = frames * assignment.Slots() * bytes;
  const uint32_t width_code = signal.bits == 16 ? 1 : signal.bits == 20 ? 2 : 3;
  std::vector<uint8_t> out = {
      static_cast<uint8_t>(payload >> 8), static_cast<uint8_t>(payload),
      static_cast<uint8_t>(assignment.code << 4 | BdRateCode(signal.sampleRate)),
      static_cast<uint8_t>(width_code << 6)};
  const uint32_t mask = assignment.Mask();
  for (uint32_t f = first; f < first + frames; ++f) {
    for (const uint32_t speaker : assignment.speakers) {
      // The speakers of the mask below this one's bit give its channel index in the signal. With
      // wave format bits, the LFE (0x8) of 3/2 with LFE (0x60F) has three below it, so the last
      // slot is filled from channel 3.
      const auto channel = static_cast<uint32_t>(std::popcount(mask & (speaker - 1)));
      PutBigEndian(out, AtWidth(signal.samples[size_t{f} * signal.channels + channel], bytes * 8),
                   bytes);
    }
    if (assignment.speakers.size() % 2 != 0) out.insert(out.end(), bytes, 0);
  }
  return out;
}

std::vector<uint8_t> ExpectedPcm(const LpcmSignal& signal, LpcmStream kind) {
  std::vector<uint8_t> out;
  const bool sixteen = signal.bits <= 16 || (kind == LpcmStream::kDvd && signal.bits <= 20);
  const uint32_t bytes = sixteen ? 2 : ContainerBytes(signal.bits);
  const bool grouped = kind == LpcmStream::kDvd && signal.bits > 16;
  // Integer division cuts to whole groups as WriteLpcm does: 5 stereo frames are 10 samples, 10 /
  // 4 * 4 leaves 8. This holds for 20-bit DVD too, though its output is only 16 bits wide.
  const size_t whole = grouped ? signal.samples.size() / (2 * signal.channels) * 2 * signal.channels
                               : signal.samples.size();
  for (size_t i = 0; i < whole; ++i)
    PutLittleEndian(out, AtWidth(signal.samples[i], bytes * 8), bytes);
  return out;
}

}  // namespace kelto::testing
