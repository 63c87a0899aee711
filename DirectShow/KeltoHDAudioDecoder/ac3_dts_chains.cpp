#include "DirectShow/KeltoHDAudioDecoder/ac3_dts_chains.h"

#include <memory>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "codecs/ac3/ac3_au_assembler.h"
#include "codecs/ac3/ddplus_core.h"
#include "codecs/dts/dts_au_assembler.h"
#include "codecs/dts/dts_hd_audio_decoder.h"
#include "codecs/spdif/spdif_decoder.h"

namespace kelto {
namespace {

constexpr uint32_t kPassThroughChannels = 2;
constexpr uint32_t kSevenChannelCap = 8;  // the back pair that DDEX extracts needs 7.1

}  // namespace

// Format detection restarts after every flush: a disc's AC-3 may change its layout anywhere.
DecoderChain MakeAc3Chain(const ChainRequest& request) {
  const FilterSettings& settings = request.settings;
  if (request.passThrough) {
    return {.assembler = std::make_unique<AC3AUAssembler>(false),
            .decoder = std::make_unique<SPDIFAC3Decoder>(),
            .rowCap = kPassThroughChannels,
            .spdifOutput = true,
            .redetectAlways = true};
  }
  const uint32_t cap = CapChannels(settings, OutputSettingMaxChannels(settings.AC3OuputOptions));
  return {.assembler = std::make_unique<AC3AUAssembler>(cap >= kSevenChannelCap && settings.DDEX),
          .decoder = std::make_unique<DDPlusCore>(settings.DolbyAudioGain),
          .rowCap = cap,
          .redetectAlways = true};
}

DecoderChain MakeDtsChain(const ChainRequest& request) {
  const FilterSettings& settings = request.settings;
  if (request.passThrough) {
    return {.assembler = std::make_unique<DTSAUAssembler>(false),
            .decoder = std::make_unique<DTSSPDIFAudioDecoder>(),
            .rowCap = kPassThroughChannels,
            .spdifOutput = true};
  }
  return {.assembler = std::make_unique<DTSAUAssembler>(settings.DTSES),
          .decoder = std::make_unique<DTSHDAudioDecoder>(),
          .rowCap = CapChannels(settings, OutputSettingMaxChannels(settings.DTSOuputOptions))};
}

}  // namespace kelto
