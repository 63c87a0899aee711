#include "DirectShow/KeltoHDAudioDecoder/output_stages.h"

#include <utility>

#include "support/channel_mask.h"

namespace kelto {
namespace {

// `to` is `from` relabelled: each speaker that both have keeps its place in the frame, and each
// one of `from` that `to` lacks is played by its stand-in (RemapChannelMask), none of them a
// centre speaker, which a stand-in would play from one side.
bool Relabels(uint32_t from, uint32_t to) {
  constexpr uint32_t kCentres = kSpeakerFrontCentre | kSpeakerBackCentre;
  if (RemapChannelMask(from, to) != to || (from & kCentres & ~to) != 0) return false;
  for (uint32_t both = from & to; both; both &= both - 1) {
    const uint32_t speaker = LowestSpeaker(both);
    if (ChannelIndex(from, speaker) != ChannelIndex(to, speaker)) return false;
  }
  return true;
}

// The same number of channels under other speakers, which a relabelling would misplace: the
// decoder must write them so, or a remix move them. One channel is mono whatever its speaker, and
// a mask that does not name every channel has nothing to move from.
bool MovesSpeakers(const AudioFormatRecord& from, const AudioFormatRecord& to) {
  const auto names_its_channels = [](const AudioFormatRecord& format) {
    return ChannelMaskBitCount(format.channelMask) == format.channels;
  };
  return from.channels > 1 && from.channelMask != to.channelMask && names_its_channels(from) &&
         names_its_channels(to) && !Relabels(from.channelMask, to.channelMask);
}

// What the decoder writes needs no stage to reach the target.
bool Reaches(const AudioFormatRecord& produced, const AudioFormatRecord& target) {
  return produced.SameSampling(target) && !MovesSpeakers(produced, target);
}

}  // namespace

bool ArrangeOutputStages(AudioAUDec& decoder, const OutputStageRequest& request,
                         AudioFormatRecord& decoder_output) {
  const AudioFormatRecord& target = request.target;
  decoder.ClearPostProcessors();
  decoder_output = target;
  if (!Reaches(request.source, target)) {
    const bool converts = decoder.NegotiateOutputFormat(request.source, target, decoder_output);
    // Either the decoder declined, or it agreed and named another format all the same: in both
    // cases the samples it writes are of `decoder_output`, and the remix stage converts them.
    if ((!converts || !Reaches(decoder_output, target)) &&
        !decoder.AddPostProcessor(PostProcKind::kRemix, decoder_output, target)) {
      return false;
    }
  }
  if (request.headphoneEffect) decoder.AddPostProcessor(PostProcKind::kHeadphone, target, target);
  return true;
}

void SetDecoderProperties(AudioAUDec& decoder, const AudioFormatRecord& decoder_output,
                          const FilterSettings& settings, uint32_t samples_per_frame) {
  const std::pair<DecoderProperty, uint32_t> properties[] = {
      {DecProp_Channels, decoder_output.channels},
      {DecProp_SampleRate, decoder_output.sampleRate},
      {DecProp_BitsPerSample, decoder_output.bitsPerSample},
      {DecProp_ChannelMask, decoder_output.channelMask},
      {DecProp_VCDChannel, settings.VCDChannel},
      {DecProp_CompressionMode, settings.CompressionMode},
      {DecProp_LFEType, settings.LFEType},
      {DecProp_LFEMixType, settings.LFEMixType},
      {DecProp_SamplesPerFrame, samples_per_frame},
      {DecProp_DDEX, settings.DDEX},
      {DecProp_StereoSurround, settings.OutputSetting == kOutputStereoSurround},
      {DecProp_DPL2, settings.DPL2},
      {DecProp_DVS, settings.DVS},
  };
  for (const auto& [id, value] : properties) decoder.SetProperty(id, value);
}

}  // namespace kelto
