#include "codecs/aac/adts_header.h"

#include <algorithm>
#include <array>

#include "codecs/aac/program_config.h"
#include "support/bit_extractor.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kSyncWord = 0xFFF;

// ISO/IEC 14496-3 table 1.18.
constexpr std::array<uint32_t, 16> kSampleRates = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 0, 0, 0, 0};

constexpr std::array<uint32_t, 8> kConfigurationMasks = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0xFF};

// A nominal maximum for each channel: 6144 bits a frame of 1024 samples (ISO/IEC 13818-7 clause
// 8.2.2) at a round rate for each range of sampling frequencies.
uint32_t BitRatePerChannel(uint32_t sample_rate) {
  if (sample_rate <= 32000) return 192000;
  if (sample_rate < 48000) return 264600;
  return 288000;
}

// The fixed and variable headers, and the check words that follow them without protection.
uint32_t HeaderBytes(const AdtsHeaderInfo& info) {
  return kAdtsHeaderBytes + (info.protectionAbsent ? 0 : 2 * (info.rawBlocks + 1));
}

// Configuration 0 leaves the layout to a program configuration element, which opens the first raw
// data block of the frames that carry one: 1 when the frame was read, 0 when its bytes are not all
// there to read it, -1 when its element leaves a channel without a speaker.
int32_t ReadProgramConfig(const uint8_t* data, uint32_t length, AdtsHeaderInfo* info) {
  const ProgramConfigLayout layout =
      ReadAdtsProgramConfig(data, std::min(length, info->frameLength));
  if (layout.result == ProgramConfigLayout::kTruncated) return length < info->frameLength ? 0 : -1;
  if (layout.result == ProgramConfigLayout::kNone) return 1;
  if (layout.mask == 0) return -1;
  info->channelMask = layout.mask;
  info->programConfig = 1;
  return 1;
}

}  // namespace

uint32_t AdtsChannelMask(uint32_t configuration) {
  return configuration < kConfigurationMasks.size() ? kConfigurationMasks[configuration] : 0;
}

int32_t ParseAdtsHeader(const uint8_t* data, uint32_t length, AdtsHeaderInfo* info) {
  BitExtractor bits({data, length});
  try {
    if (bits.ReadValue(12) != kSyncWord) return -1;
    bits.Skip(1);  // ID
    if (bits.ReadValue(2) != 0) return -1;
    *info = {};
    info->protectionAbsent = bits.ReadValue(1);
    info->profile = bits.ReadValue(2);
    info->sampleRate = kSampleRates[bits.ReadValue(4)];
    bits.Skip(1);  // private bit
    const uint32_t configuration = bits.ReadValue(3);
    info->originalCopy = static_cast<uint8_t>(bits.ReadValue(1));
    info->home = static_cast<uint8_t>(bits.ReadValue(1));
    bits.Skip(2);  // copyright identification bit and start
    info->frameLength = bits.ReadValue(13);
    bits.Skip(11);  // buffer fullness
    info->rawBlocks = bits.ReadValue(2);
    // A length that does not even cover the header can never make a frame.
    if (info->frameLength < HeaderBytes(*info)) return -1;
    if (configuration != 0) {
      info->channelMask = AdtsChannelMask(configuration);
    } else if (const int32_t found = ReadProgramConfig(data, length, info); found <= 0) {
      return found;
    }
    info->channels = ChannelMaskBitCount(info->channelMask);
    info->bitRate = info->channels * BitRatePerChannel(info->sampleRate);
    return static_cast<int32_t>(info->frameLength);
  } catch (const BitExtractor::no_more_bits_error&) {
    return 0;
  }
}

}  // namespace kelto
