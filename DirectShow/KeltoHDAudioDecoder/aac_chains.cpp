/*
 * Pairs a newly made AAC assembler with a new decoder for each request, both owned by the returned
 * chain, and derives the channel cap from the AAC output option.
 */
#include "DirectShow/KeltoHDAudioDecoder/aac_chains.h"

#include <memory>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "codecs/aac/aac_au_assembler.h"
#include "codecs/aac/mc_aac_audio_decoder.h"

namespace kelto {

DecoderChain MakeAacChain(const ChainRequest& request) {
  return {.assembler = std::make_unique<AACAUAssembler>(),
          .decoder = std::make_unique<MCAACAudioDecoder>(kFilterModuleName),
          .rowCap = CapChannels(request.settings,
                                OutputSettingMaxChannels(request.settings.AACOutputOptions))};
}

}  // namespace kelto
