// One DTS frame (ETSI TS 102 114): the core frame header, the channel extension (XCh) inside the
// core, and the headers of the extension substreams that follow it. Headers only.
#pragma once

#include <array>
#include <cstdint>

#include "support/bytes.h"

namespace kelto {

inline constexpr uint32_t kDtsCoreSync = 0x7FFE8001;
inline constexpr uint32_t kDtsXChSync = 0x5A5A5A5A;
inline constexpr uint32_t kDtsExSSSync = 0x64582025;
inline constexpr uint32_t kDtsMaxExtensions = 4;
// The shortest core frame: FSIZE below 95 is invalid (ETSI TS 102 114 clause 5.3.1), and no
// shorter frame holds even its own header.
inline constexpr uint32_t kDtsMinCoreBytes = 96;

// One extension substream header (ETSI TS 102 114 clause 7.4).
struct DtsExtensionRecord {
  uint32_t index;     // nExtSSIndex
  uint32_t sizeBits;  // width of the substream size field
  uint32_t assets;
  uint32_t presentations;
  uint32_t headerBytes;
  uint32_t bytes;  // of the whole substream
  uint8_t staticFields;
  uint32_t referenceClock;
  uint64_t timeStamp;
  uint32_t frameDuration;  // in samples
  uint8_t timeStampFlag;
  std::array<uint32_t, 8> activeMasks;
  uint8_t mixMetadata;
  uint32_t mixOutMaskBits;
  uint32_t mixOutConfigurations;
};

struct DTSFrameInfo {
  uint8_t frameType;
  uint32_t deficitSamples;
  uint8_t crcPresent;
  uint32_t blocks;
  uint32_t samplesPerFrame;  // doubled for a 96 kHz extension
  uint32_t coreBytes;        // with the alignment pad when an extension substream follows
  uint32_t amode;
  uint32_t channels;  // by AMODE, plus the XCh channels
  uint32_t sampleRate;
  uint32_t bitRate;
  uint32_t bitsPerSample;
  uint8_t fixedBit, dynamicRange, timeStamp, auxiliary, hdcd;
  uint32_t extAudioId;
  uint8_t extAudio;
  uint8_t audioSync, headerCrcFlag, filterSwitch, sumFront, sumSurround;
  uint32_t lfeFactor;  // 0: no LFE channel
  uint32_t headerCrc;
  uint32_t version;
  uint32_t copyHistory;
  uint32_t channelMask;
  uint32_t extSamplesPerFrame;  // of the extension substream, 0 when none
  uint32_t extSampleRate;
  uint32_t xchChannels;
  uint32_t xchArrangement;
  uint8_t hasExtension;
  uint32_t extCount;
  uint32_t extBytes;
  std::array<DtsExtensionRecord, kDtsMaxExtensions> extensions;
  uint8_t valid;
};

// The channels and the speakers of a core channel arrangement (AMODE); 0 above 15. Dual mono's
// mask, every bit, names no layout.
uint32_t DtsAmodeChannels(uint32_t amode);
uint32_t DtsAmodeMask(uint32_t amode);
inline constexpr uint32_t kDtsDualMonoMask = 0xFFFFFFFF;

// The frame's whole length (core and extension substreams); -1 when `bytes` does not begin with
// the core sync word, 0 when they end inside a header. Never reads past `bytes`. The callers zero
// `*out` before its first use; fields that a frame lacks keep earlier values.
int32_t ParseDtsFrame(ConstBytes bytes, DTSFrameInfo* out);

// The AMODE nearest to a speaker mask (LFE aside); `previous` stays while it still matches.
int32_t FindNearestDtsAmode(uint32_t mask, int32_t previous);

}  // namespace kelto
