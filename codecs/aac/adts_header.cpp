#include "codecs/aac/adts_header.h"

#include <array>

#include "support/bit_extractor.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kSyncWord = 0xFFF;
constexpr uint32_t kProgramConfigElement = 5;  // id_syn_ele of a PCE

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

// Configuration 0 leaves the channels to a program configuration element in the first raw data
// block: its counts of front, side and back elements and of LFE elements, each taken as one.
uint32_t ChannelsOfProgramConfig(BitExtractor& bits, const AdtsHeaderInfo& info) {
  if (info.protectionAbsent == 0) bits.Skip(16 * info.rawBlocks + 16);
  uint32_t channels = 0;
  for (uint32_t block = 0; block <= info.rawBlocks; ++block) {
    if (bits.ReadValue(3) != kProgramConfigElement) continue;
    bits.Skip(10);  // element instance tag, object type, sampling index
    for (int count = 0; count < 3; ++count) channels += bits.ReadValue(4);
    channels += bits.ReadValue(2);
    break;
  }
  return channels;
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
    if (configuration != 0) {
      info->channelMask = AdtsChannelMask(configuration);
      info->channels = ChannelMaskBitCount(info->channelMask);
    } else {
      info->channels = ChannelsOfProgramConfig(bits, *info);
      info->channelMask = DefaultChannelMask(info->channels);
    }
    info->bitRate = info->channels * BitRatePerChannel(info->sampleRate);
    return static_cast<int32_t>(info->frameLength);
  } catch (const BitExtractor::no_more_bits_error&) {
    return 0;
  }
}

}  // namespace kelto
