#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"

#include <algorithm>
#include <array>

#include "stream/lpcm_audio_decoder.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kHighRateLimit = 48000;  // the virtual speakers and the uprate work at 48 kHz
constexpr uint32_t kExternalHeadphoneChannels = 6;
constexpr uint32_t kDpl2Channels = 6;  // a matrix up-mix of two channels gives 5.1

struct Layout {
  uint32_t maxChannels;
  uint32_t allowedSpeakers;
};

constexpr std::array<Layout, kOutputSettingCount> kLayouts = {{
    {2, kLayoutStereo},
    {2, 0xFFFFFFFF},
    {2, kLayoutQuad},
    {2, kLayout5_1},
    {3, kLayoutStereo | kSpeakerLfe},
    {4, kLayoutQuad},
    {4, kLayout3_1},
    {5, kLayoutQuad | kSpeakerLfe},
    {5, kLayout3_1 | kSpeakerLfe},
    {6, kLayout5_1},
    {7, kLayout6_1},
    {8, kLayout7_1},
    {8, kLayout7_1Wide},
}};

bool IsAc3(const OutputRuleInputs& in) { return in.input.streamType == StreamType::kAc3; }

}  // namespace

uint32_t OutputSettingRow(uint32_t setting) {
  return setting < kOutputSettingCount ? setting : kOutput5_1;
}

uint32_t OutputSettingMaxChannels(uint32_t setting) {
  return kLayouts[OutputSettingRow(setting)].maxChannels;
}

uint32_t OutputSettingChannelMask(uint32_t setting) {
  return kLayouts[OutputSettingRow(setting)].allowedSpeakers;
}

uint32_t SpeakerConfigToOutputSetting(uint32_t config) {
  // By DSSPEAKER_DIRECTOUT (0) to DSSPEAKER_7POINT1_SURROUND (8); 5.1 with side surrounds has no
  // layout of its own.
  static constexpr std::array<uint32_t, 9> kSettings = {
      kOutputSpdif,    kOutputHeadphones, kOutputStereo,  kOutputQuad, kOutputStereo,
      kOutputSurround, kOutput5_1,        kOutput7_1Wide, kOutput7_1};
  const uint32_t code = config & 0xFF;
  return code < kSettings.size() ? kSettings[code] : kOutputStereo;
}

bool IsSPDIFPassThrough(const FilterSettings& settings, StreamType stream) {
  if (settings.OutputSetting != kOutputSpdif) return false;
  return (stream == StreamType::kAc3 && (settings.SPDIFMode & kSpdifAc3)) ||
         (stream == StreamType::kDts && (settings.SPDIFMode & kSpdifDts));
}

uint32_t CapChannels(const FilterSettings& settings, uint32_t channels) {
  const bool external_headphones =
      settings.OutputSetting == kOutputHeadphones && settings.HeadphoneMode == kHeadphoneExternal;
  const uint32_t cap = external_headphones ? kExternalHeadphoneChannels
                                           : OutputSettingMaxChannels(settings.OutputSetting);
  return std::min(channels, cap);
}

uint32_t ChooseOutputSampleRate(const OutputRuleInputs& in) {
  const uint32_t rate = in.detected ? in.detected->sampleRate : in.input.sampleRate;
  if (IsSPDIFPassThrough(in.settings, in.input.streamType)) return kSpdifSampleRate;
  if (in.settings.UprateTo48K && in.input.sampleRate < kHighRateLimit) return kHighRateLimit;
  if (in.settings.DVS && IsAc3(in) && rate > kHighRateLimit) return kHighRateLimit;
  return rate;
}

uint32_t ChooseOutputBitsPerSample(const OutputRuleInputs& in) {
  uint32_t bits = in.detected ? in.detected->bitsPerSample : in.input.bitsPerSample;
  // The output says what its samples hold, and 20-bit DVD LPCM is decoded to 16 bits.
  if (in.input.streamType == StreamType::kDvdLpcm) bits = DvdLpcmDecodedBits(bits);
  if (IsSPDIFPassThrough(in.settings, in.input.streamType)) return kSpdifBitsPerSample;
  if (in.settings.Convt24to16 && bits == 24) return 16;
  if (in.settings.DVS && IsAc3(in)) return 16;
  return bits;
}

uint32_t ChooseOutputChannels(const OutputRuleInputs& in) {
  const uint32_t channels =
      in.detected ? std::min(in.channelCap, in.detected->channels) : in.input.channels;
  if (in.settings.OutputSetting == kOutputSpdif) {
    return IsSPDIFPassThrough(in.settings, in.input.streamType) ? kSpdifChannels : channels;
  }
  if (in.settings.DPL2 && IsAc3(in) && channels == 2) {
    return CapChannels(in.settings, kDpl2Channels) == kDpl2Channels ? kDpl2Channels : 2;
  }
  if (in.settings.DVS && IsAc3(in) && channels == 1) {
    return CapChannels(in.settings, 2) == 2 ? 2 : 1;
  }
  return CapChannels(in.settings, channels);
}

uint32_t ChooseOutputChannelMask(const OutputRuleInputs& in, uint32_t channels) {
  if (!in.detected) return in.input.channelMask;
  if (channels != in.detected->channels) return DefaultChannelMask(channels);
  uint32_t mask = in.detected->channelMask;
  if (ChannelMaskBitCount(mask) > in.channelCap) mask = DefaultChannelMask(in.channelCap);
  // A layout without room for every channel keeps the stream's own mask: the remap would drop
  // the speakers that find no place, and the mask must name one speaker a channel.
  const uint32_t remapped =
      RemapChannelMask(mask, OutputSettingChannelMask(in.settings.OutputSetting));
  return ChannelMaskBitCount(remapped) == ChannelMaskBitCount(mask) ? remapped : mask;
}

bool OutputFormatChanged(const FilterSettings& settings, StreamType stream,
                         const CurrentOutput& pin, const AudioFormatRecord& chain) {
  if (IsSPDIFPassThrough(settings, stream)) {
    return !(pin.format.channels == kSpdifChannels && pin.format.sampleRate == kSpdifSampleRate &&
             pin.format.bitsPerSample == kSpdifBitsPerSample && pin.spdifSubtype);
  }
  return !pin.format.SameSampling(chain) || pin.format.channelMask != chain.channelMask;
}

}  // namespace kelto
