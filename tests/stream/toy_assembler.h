// A small framed format for testing the framework: a frame is the sync bytes A5 5A, a count of
// sample frames, a byte of channels (low nibble) and rate (bit 4: 44.1 kHz, else 48 kHz), then
// that many 16-bit sample frames.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/audio_au_assembler.h"

namespace kelto::testing {

class ToyAssembler : public AudioAUAssembler {
 public:
  ToyAssembler() : AudioAUAssembler(AudioFormatCode::kLpcm, 0xA5, 4096) {}

  static constexpr size_t kHeaderBytes = 4;

  static std::vector<uint8_t> Frame(uint8_t samples, uint8_t channels, bool rate_44k,
                                    uint8_t fill) {
    std::vector<uint8_t> frame = {0xA5, 0x5A, samples,
                                  static_cast<uint8_t>(channels | (rate_44k ? 0x10 : 0))};
    for (size_t i = 0; i < size_t{samples} * channels * 2; ++i) {
      frame.push_back(static_cast<uint8_t>(fill + i));
    }
    return frame;
  }

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool /*data_ends*/) override {
    if (bytes.size() < kHeaderBytes)
      return {.kind = FrameHeader::kTruncated, .bytes = kHeaderBytes};
    const uint32_t channels = bytes[3] & 0x0F;
    if (bytes[0] != 0xA5 || bytes[1] != 0x5A || bytes[2] == 0 || channels == 0 || channels > 4 ||
        (bytes[3] & 0xE0) != 0) {
      return {};
    }
    const AudioFormatRecord format{.channels = channels,
                                   .sampleRate = (bytes[3] & 0x10) ? 44100u : 48000u,
                                   .bitsPerSample = 16,
                                   .samplesPerBlock = bytes[2]};
    return {
        .kind = FrameHeader::kFrame, .bytes = kHeaderBytes + format.BlockBytes(), .format = format};
  }
};

}  // namespace kelto::testing
