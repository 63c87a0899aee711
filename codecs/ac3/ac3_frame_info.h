// The header of one AC-3 or E-AC-3 frame (ATSC A/52, its Annex E, ETSI TS 102 366): the
// synchronisation information and the bit stream information, nothing of the audio blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/bytes.h"

namespace kelto {

inline constexpr uint16_t kAc3SyncWord = 0x0B77;
inline constexpr uint16_t kAc3SyncWordSwapped = 0x770B;
inline constexpr uint32_t kAc3SamplesPerFrame = 1536;
inline constexpr uint32_t kAc3SamplesPerBlock = 256;

// A/52 audio coding modes.
enum Ac3Mode : uint8_t {
  kAc3DualMono = 0,
  kAc3Mono = 1,
  kAc3Stereo = 2,
  kAc3Mode3_0 = 3,
  kAc3Mode2_1 = 4,
  kAc3Mode3_1 = 5,
  kAc3Mode2_2 = 6,
  kAc3Mode3_2 = 7,
};

// E-AC-3 stream types (ETSI TS 102 366 E.1.3.1.1).
enum Eac3StreamType : uint8_t {
  kEac3Independent = 0,
  kEac3Dependent = 1,
  kEac3FromAc3 = 2,
  kEac3Reserved = 3,
};

// The fields that a frame does not carry are 0. The bit-stream fields keep their A/52 names.
struct AC3FrameInfo {
  uint32_t sampleRate;
  uint32_t samplesPerFrame;  // 1536 for AC-3, 256 a block for E-AC-3
  uint32_t channels;         // full-bandwidth channels
  uint32_t channelMask;
  uint32_t frameBytes;
  uint32_t bitRate;
  uint32_t bitsPerSample;
  uint8_t fscod;
  uint8_t bsid;
  uint8_t cmixlev, surmixlev, dsurmod, bsmod;
  uint8_t acmod;
  uint8_t lfeon;
  uint8_t dialnorm, compre, compr;
  uint8_t chanmape;
  uint16_t chanmap;
  uint8_t surroundEX;
  uint8_t dialnorm2, compr2e, compr2;
  uint8_t isEac3;
  uint32_t strmtyp;
  uint32_t substreamid;

  bool operator==(const AC3FrameInfo&) const = default;

  // A frame of another programme or an extension of this one: not a frame of its own.
  bool IsSubstream() const {
    return isEac3 && (strmtyp == kEac3Dependent || strmtyp == kEac3Reserved || substreamid != 0);
  }
};

// The full-bandwidth channels and the speakers of an A/52 audio coding mode. A single surround
// channel is the back centre, a surround pair the back left and right.
uint32_t Ac3ModeChannels(uint32_t acmod);
uint32_t Ac3ModeMask(uint32_t acmod);

// The offset of the first frame start in either byte order; a last 0B or 77 that may begin one
// counts. The size of `bytes` when there is none.
size_t FindAc3Sync(ConstBytes bytes);

// The frame's length in bytes, or 0 when `bytes` does not begin with a header that parses within
// them. A byte-swapped frame (77 0B) gives the same record. Never reads past `bytes`.
uint32_t ParseAc3FrameHeader(ConstBytes bytes, AC3FrameInfo* out);

// The bytes that a header needs at most.
inline constexpr size_t kAc3HeaderBytes = 64;

}  // namespace kelto
