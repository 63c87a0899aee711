// A source signal, the LPCM streams that carry it, and the PCM that decoding them must give:
// written from the layouts as DVD-Video and Blu-ray define them, independently of the decoders.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kelto::testing {

enum class LpcmStream { kPlain, kDvd, kBluRay };

struct LpcmSignal {
  uint32_t channels;
  uint32_t sampleRate;
  uint32_t bits;                 // of the stream
  std::vector<int32_t> samples;  // interleaved, 24-bit values

  static LpcmSignal Make(uint32_t channels, uint32_t sample_rate, uint32_t bits, uint32_t frames);
  uint32_t Frames() const { return static_cast<uint32_t>(samples.size() / channels); }
};

// Whole sample frames, or for DVD 20 and 24 bits whole groups of two.
std::vector<uint8_t> WriteLpcm(const LpcmSignal& signal, LpcmStream kind);

// Little-endian PCM: 16 bits for 16- and 20-bit DVD streams, the stream's width otherwise.
std::vector<uint8_t> ExpectedPcm(const LpcmSignal& signal, LpcmStream kind);

// A Blu-ray channel assignment: its code, and its speakers (channel mask bits) in the order in
// which a frame carries them.
struct BdLpcmAssignment {
  uint8_t code;
  std::vector<uint32_t> speakers;

  uint32_t Mask() const;
  // A frame's slots for one sample of each speaker: an odd count has one more, of zeros.
  uint32_t Slots() const { return static_cast<uint32_t>(speakers.size() + 1) / 2 * 2; }
};

// The assignment whose speakers are those of `mask`; none when no assignment is.
std::optional<BdLpcmAssignment> BdLpcmAssignmentOf(uint32_t mask);

// One Blu-ray frame of `frames` sample frames of `signal` from sample frame `first` on, behind its
// 4-byte header: the payload's length in bytes (16 bits), the channel assignment and the rate code
// (4 bits each), the width code (2 bits) and 6 reserved bits of zeros. Samples are big-endian, in
// 2 bytes for 16 bits and 3 for 20 and 24 (20 in the top bits). The signal's channels are the
// speakers of `assignment` in mask order, as a wave format has them.
std::vector<uint8_t> WriteBdLpcmFrame(const LpcmSignal& signal, const BdLpcmAssignment& assignment,
                                      uint32_t first, uint32_t frames);

}  // namespace kelto::testing
