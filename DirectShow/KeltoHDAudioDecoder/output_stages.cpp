#include "DirectShow/KeltoHDAudioDecoder/output_stages.h"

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

}  // namespace kelto
