#include "DirectShow/KeltoHDAudioDecoder/truehd_chain.h"

#include <memory>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "codecs/truehd/thd_au_assembler.h"
#include "codecs/truehd/thd_decoder.h"

namespace kelto {

// As many channels as the TrueHD output option allows; the decoder picks the presentation that
// fits what the filter then asks for.
DecoderChain MakeTrueHdChain(const ChainRequest& request) {
  const FilterSettings& settings = request.settings;
  return {.assembler = std::make_unique<DolbyTHDAUAssembler>(),
          .decoder = std::make_unique<DolbyTHDDecoder>(),
          .rowCap = CapChannels(settings, OutputSettingMaxChannels(settings.TrueHDOutputOptions))};
}

}  // namespace kelto
