// A source signal, the LPCM streams that carry it, and the PCM that decoding them must give:
// written from the layouts as DVD-Video and Blu-ray define them, independently of the decoders.
#pragma once

#include <cstdint>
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

}  // namespace kelto::testing
