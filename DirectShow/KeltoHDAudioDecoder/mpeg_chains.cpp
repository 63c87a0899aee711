/*
 * Pairs a new MPEG frame assembler with a new MPEG audio decoder, and limits the channels by the
 * MPEG output setting, passed through CapChannels with the request's other settings.
 */
#include "DirectShow/KeltoHDAudioDecoder/mpeg_chains.h"

#include <memory>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "codecs/mpeg/mpa_au_assembler.h"
#include "codecs/mpeg/mpeg_audio_decoder.h"

namespace kelto {

DecoderChain MakeMpegAudioChain(const ChainRequest& request) {
  return {.assembler = std::make_unique<MPAAUAssembler>(),
          .decoder = std::make_unique<MPEGAudioDecoder>(),
          .rowCap = CapChannels(request.settings,
                                OutputSettingMaxChannels(request.settings.MPEGOuputOptions))};
}

}  // namespace kelto
