// The 4-byte header of an MPEG audio frame: ISO/IEC 11172-3 clause 2.4.2.3, ISO/IEC 13818-3 clause
// 2.4.2.3, and the MPEG-2.5 extension of the low sampling frequencies to half those rates, which a
// zero in the last bit of the sync word announces.
#pragma once

#include <cstdint>
#include <optional>

#include "support/bytes.h"

namespace kelto {

inline constexpr size_t kMpaHeaderBytes = 4;

enum class MpaVersion : uint8_t { kMpeg1, kMpeg2, kMpeg25 };

// The header's own codes.
enum class MpaLayer : uint8_t { kReserved = 0, kLayer3 = 1, kLayer2 = 2, kLayer1 = 3 };
enum class MpaMode : uint8_t {
  kStereo = 0,
  kJointStereo = 1,
  kDualChannel = 2,
  kSingleChannel = 3
};

inline constexpr uint8_t kMpaFreeFormat = 0;   // bit-rate index of a free-format stream
inline constexpr uint8_t kMpaBadBitRate = 15;  // the forbidden bit-rate index
inline constexpr uint8_t kMpaBadSampling = 3;  // the reserved sampling index
inline constexpr uint8_t kMpaBadEmphasis = 2;  // the reserved emphasis code

struct MpaFrameHeader {
  MpaVersion version = MpaVersion::kMpeg1;
  MpaLayer layer = MpaLayer::kReserved;
  bool crcFollows = false;  // the protection bit is 0
  uint8_t bitRateIndex = 0;
  uint8_t samplingIndex = 0;
  bool padding = false;
  bool privateBit = false;
  MpaMode mode = MpaMode::kStereo;
  uint8_t modeExtension = 0;
  bool copyright = false;
  bool original = false;
  uint8_t emphasis = 0;

  uint32_t SampleRate() const;
  uint32_t Channels() const { return mode == MpaMode::kSingleChannel ? 1 : 2; }
  uint32_t SamplesPerFrame() const;
  // 0 for a free-format frame and for the forbidden index.
  uint32_t BitRateKbps() const;
  // Without the padding slot; 0 when the bit rate does not say.
  uint32_t FrameBytes() const;
  // The slot that a padded frame adds: four bytes in Layer I, one in the others.
  uint32_t PaddingBytes() const { return padding ? (layer == MpaLayer::kLayer1 ? 4 : 1) : 0; }
};

// The header at the start of `bytes`; none when they do not begin with one (too few bytes, no sync
// word, the reserved layer or the reserved sampling frequency).
std::optional<MpaFrameHeader> ReadMpaFrameHeader(ConstBytes bytes);

// Whether a frame may begin at `bytes[0]`: an 0xFF followed by three more set bits.
inline bool IsMpaSync(uint8_t first, uint8_t second) {
  return first == 0xFF && (second & 0xE0) == 0xE0;
}

}  // namespace kelto
