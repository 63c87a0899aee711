// The 4-byte header that begins each Blu-ray LPCM frame: the bytes of samples that follow it, the
// channel assignment, the sample rate and the sample width. The samples follow in the order of the
// assignment, and a layout of an odd number of channels carries one more, silent, slot a frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "support/bytes.h"

namespace kelto {

struct BdLpcmHeader {
  static constexpr uint32_t kBytes = 4;
  static constexpr uint32_t kMaxChannels = 8;

  uint32_t payloadBytes = 0;  // of samples after the header
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;  // 16, 20 or 24; 20 in a container of 3 bytes
  uint32_t channels = 0;       // the speakers of the assignment
  uint32_t channelMask = 0;
  uint32_t codedChannels = 0;  // slots a sample frame, the padding slot counted
  // For each speaker in mask order, its slot in a coded sample frame.
  std::array<uint8_t, kMaxChannels> slotOf{};

  uint32_t ContainerBytes() const { return bitsPerSample == 16 ? 2 : 3; }
  uint32_t FrameBytes() const { return codedChannels * ContainerBytes(); }
  uint32_t SampleFrames() const { return payloadBytes / FrameBytes(); }
};

// The header at the start of `bytes`; none when they are too few or it names no assignment, rate
// or width, or a payload of no whole sample frames.
std::optional<BdLpcmHeader> ReadBdLpcmHeader(ConstBytes bytes);

}  // namespace kelto
