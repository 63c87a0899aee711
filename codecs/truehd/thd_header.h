// The access-unit header of TrueHD and MLP streams and the format that a major sync announces, as
// the framing reads them. Both formats share the layout: a 4-byte header, then, on access units
// that open a sequence, the major sync F8 72 6F BA (TrueHD) or F8 72 6F BB (MLP).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "support/bit_extractor.h"

namespace kelto {

struct ThdHeaderInfo {
  uint32_t sampleRate = 0;  // 0 when the rate code has no entry
  uint32_t samplesPerAU = 0;
  uint32_t channels = 0;
  uint32_t channelMask = 0;
  uint32_t bitsPerSample = 0;
  uint32_t auBytes = 0;
  uint16_t inputTiming = 0;
  bool hasMajorSync = false;
  uint32_t formatSync = 0;
  uint32_t formatInfo = 0;
  uint16_t signature = 0;
  uint16_t flags = 0;
  bool variableRate = false;
  uint16_t peakDataRate = 0;
  uint16_t substreams = 0;
  uint8_t substreamInfo = 0;
  uint16_t majorSyncCRC = 0;
  // The channel-meaning fields in the order read; the MLP block's 10-bit field takes a u16.
  std::array<uint8_t, 12> channelMeaning{};
  uint16_t channelMeaningWide = 0;
};

inline constexpr uint32_t kThdMinAuBytes = 6;
inline constexpr uint32_t kThdMaxAuBytes = 4000;

// Moves `data` to the start of the next access unit that holds a major sync (4 bytes before its
// sync word) and answers true; else drops what cannot hold one and answers false.
bool FindThdMajorSync(const uint8_t*& data, uint32_t& length);

// The access unit's length in bytes; 0 when more bytes are needed, -1 for a bad access unit.
int32_t ParseThdAccessUnitHeader(const uint8_t* data, uint32_t length, ThdHeaderInfo& info);

// The major-sync block; false for a wrong signature. Throws when the bytes run out.
bool ParseThdMajorSync(BitExtractor& bits, ThdHeaderInfo& info);
void ParseTrueHDMajorSyncInfo(BitExtractor& bits, ThdHeaderInfo& info);
void ParseMlpMajorSyncInfo(BitExtractor& bits, ThdHeaderInfo& info);

}  // namespace kelto
