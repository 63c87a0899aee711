#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"

#include <algorithm>
#include <array>

#include "postproc/mixer/remix_pair_table.h"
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

// The stream's speakers, as the chain's channel limit leaves them.
uint32_t StreamMask(const OutputRuleInputs& in) {
  const uint32_t mask = in.detected->channelMask;
  return ChannelMaskBitCount(mask) > in.channelCap ? DefaultChannelMask(in.channelCap) : mask;
}

// The layout's mask for `channels` channels of the stream by its speakers' stand-ins: the lowest
// speakers for a count of its own, or else each speaker the layout lacks moved to one it has; the
// stream's own mask when the layout has too few.
uint32_t RemappedMask(const OutputRuleInputs& in, uint32_t channels) {
  if (channels != in.detected->channels) return DefaultChannelMask(channels);
  const uint32_t mask = StreamMask(in);
  // A layout without room for every channel keeps the stream's own mask: the remap would drop
  // the speakers that find no place, and the mask must name one speaker a channel.
  const uint32_t remapped =
      RemapChannelMask(mask, OutputSettingChannelMask(in.settings.OutputSetting));
  return ChannelMaskBitCount(remapped) == ChannelMaskBitCount(mask) ? remapped : mask;
}

constexpr uint32_t kCentres = kSpeakerFrontCentre | kSpeakerBackCentre;

// Each speaker on the left, and its twin on the right one bit above it.
constexpr uint32_t kLeftSpeakers =
    kSpeakerFrontLeft | kSpeakerBackLeft | kSpeakerFrontLeftOfCentre | kSpeakerSideLeft;
constexpr uint32_t kRightSpeakers = kLeftSpeakers << 1;

// The mask with left and right swapped.
constexpr uint32_t Mirrored(uint32_t mask) {
  return (mask & ~(kLeftSpeakers | kRightSpeakers)) | (mask & kLeftSpeakers) << 1 |
         (mask & kRightSpeakers) >> 1;
}

// The remix of `stream` into exactly the speakers of `layout`: each of them plays some speaker of
// the stream, and a centre speaker that the layout lacks goes to a pair of speakers, its left
// and its right, not to one speaker.
bool FoldsEvenly(uint32_t stream, uint32_t layout) {
  uint32_t reach = 0, front_centre = 0, back_centre = 0;
  ForEachRemixRoute(stream, layout, kDefaultRemixPairs, [&](uint32_t from, uint32_t to) {
    reach |= to;
    if (from == kSpeakerFrontCentre) front_centre |= to;
    if (from == kSpeakerBackCentre) back_centre |= to;
  });
  const auto centred = [&](uint32_t centre, uint32_t targets) {
    return !(stream & centre) || (layout & centre) || ChannelMaskBitCount(targets) == 2;
  };
  return reach == layout && centred(kSpeakerFrontCentre, front_centre) &&
         centred(kSpeakerBackCentre, back_centre);
}

// The speakers of the layout that play `stream` through the remix, in no more than `limit`
// channels: those that the remix reaches in the whole layout when there are few enough, or else
// the part of the layout, with a right speaker for each left one, that keeps the most speakers of
// the stream in their own place, then the most channels. 0 when no part of it will do.
uint32_t FoldInto(uint32_t stream, uint32_t allowed, uint32_t limit) {
  if (const uint32_t reach = RemixReach(stream, allowed);
      ChannelMaskBitCount(reach) <= limit && FoldsEvenly(stream, reach)) {
    return reach;
  }
  // The speaker layouts have at most eight speakers, and so at most 256 parts.
  constexpr uint32_t kLayoutSpeakers = 0x7FF;
  if (allowed & ~kLayoutSpeakers) return 0;
  uint32_t best = 0;
  const auto rank = [&](uint32_t layout) {
    return ChannelMaskBitCount(stream & layout) * 32 + ChannelMaskBitCount(layout);
  };
  for (uint32_t part = allowed; part != 0; part = (part - 1) & allowed) {
    // Parts come from the largest mask down, and the lower speakers win a tie: the fronts first.
    if (ChannelMaskBitCount(part) <= limit && Mirrored(part) == part && rank(part) >= rank(best) &&
        FoldsEvenly(stream, part)) {
      best = part;
    }
  }
  return best;
}

// Where the stand-ins would put a centre speaker out of place, or name a speaker that the layout
// lacks (the default layout of a smaller count), or a mix down would not keep a centre centred,
// the layout's speakers that play the stream instead, through the remix: those of the stream that
// the layout has, and those that the others are folded into, so that a centre stays between its
// left and right (the front centre in the front pair, the back centre in a surround pair, or in
// the front pair when the channels allow no surrounds). 0 where the stand-ins serve, where the
// stream is one channel (a mono output plays centred) or its mask does not name its channels.
//
// The fold starts from the stream's own speakers even where the chain's channel limit is below
// their number: the limit bounds what comes out, and the decoder or the remix folds the rest.
uint32_t FoldedLayout(const OutputRuleInputs& in) {
  const uint32_t mask = in.detected->channelMask;
  if (in.detected->channels < 2 || ChannelMaskBitCount(mask) != in.detected->channels) return 0;
  const uint32_t allowed = OutputSettingChannelMask(in.settings.OutputSetting);
  const uint32_t channels =
      CapChannels(in.settings, std::min(in.channelCap, in.detected->channels));
  const uint32_t stand_ins = RemappedMask(in, channels);
  // As many channels are relabelled; fewer are mixed down into the default layout of their count.
  const bool serves = channels == in.detected->channels ? (mask & kCentres & ~stand_ins) == 0
                                                        : FoldsEvenly(mask, stand_ins);
  if (serves && (stand_ins & ~allowed) == 0) return 0;
  return FoldInto(mask, allowed, CapChannels(in.settings, in.channelCap));
}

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
  if (in.detected) {
    if (const uint32_t folded = FoldedLayout(in)) return ChannelMaskBitCount(folded);
  }
  return CapChannels(in.settings, channels);
}

uint32_t ChooseOutputChannelMask(const OutputRuleInputs& in, uint32_t channels) {
  if (!in.detected) return in.input.channelMask;
  if (const uint32_t folded = FoldedLayout(in); folded && ChannelMaskBitCount(folded) == channels) {
    return folded;
  }
  return RemappedMask(in, channels);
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
