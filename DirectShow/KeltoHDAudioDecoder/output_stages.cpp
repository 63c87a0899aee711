#include "DirectShow/KeltoHDAudioDecoder/output_stages.h"

#include <utility>

namespace kelto {

bool ArrangeOutputStages(AudioAUDec& decoder, const OutputStageRequest& request,
                         AudioFormatRecord& decoder_output) {
  const AudioFormatRecord& target = request.target;
  decoder.ClearPostProcessors();
  decoder_output = target;
  if (!target.SameSampling(request.source)) {
    const bool converts = decoder.NegotiateOutputFormat(request.source, target, decoder_output);
    // Either the decoder declined, or it agreed and named another format all the same: in both
    // cases the samples it writes are of `decoder_output`, and the remix stage converts them.
    if ((!converts || !decoder_output.SameSampling(target)) &&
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
