// The fixed and variable headers of an ADTS frame: ISO/IEC 13818-7 clause 6.2 and ISO/IEC
// 14496-3 clause 1.A.2.
#pragma once

#include <cstdint>

namespace kelto {

inline constexpr uint32_t kAdtsHeaderBytes = 7;

struct AdtsHeaderInfo {
  uint32_t rawBlocks;  // the field: raw data blocks in the frame, less one
  uint32_t protectionAbsent;
  uint32_t sampleRate;  // Hz; 0 for a reserved index
  uint32_t channels;
  uint32_t channelMask;
  uint32_t frameLength;  // bytes, the header's own included
  uint32_t profile;
  uint32_t bitRate;  // a nominal maximum
  uint8_t originalCopy;
  uint8_t home;
  uint8_t programConfig;  // the layout is this frame's program configuration element
};

// The frame length; -1 when `data` does not begin with an ADTS header, 0 when it ends inside one.
// A frame of channel configuration 0 without a program configuration element of its own has the
// layout of the last one; it is given no channels here.
int32_t ParseAdtsHeader(const uint8_t* data, uint32_t length, AdtsHeaderInfo* info);

// The speakers of channel configurations 1 to 7 (ISO/IEC 14496-3 table 1.19); 0 for any other.
uint32_t AdtsChannelMask(uint32_t configuration);

}  // namespace kelto
