/*
 * Pairs an assembler with a decoder for AC-3 or DTS input, and sets the channel cap that goes with
 * them. The request decides once, when the chain is made, between decoding and S/PDIF
 * pass-through. In pass-through the packer gets one of the two burst readers as a callback, which
 * takes the frame's facts from the AU the matching assembler produced. An AU of another type makes
 * the reader return false and leaves its output untouched.
 */
#include "DirectShow/KeltoHDAudioDecoder/ac3_dts_chains.h"

#include <memory>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "codecs/ac3/ac3_au_assembler.h"
#include "codecs/ac3/ddplus_core.h"
#include "codecs/dts/dts_au_assembler.h"
#include "codecs/dts/dts_hd_audio_decoder.h"

namespace kelto {
namespace {

constexpr uint32_t kPassThroughChannels = 2;
constexpr uint32_t kSevenChannelCap = 8;  // the back pair that DDEX extracts needs 7.1

}  // namespace

bool ReadAc3BurstFrame(const AUBase& au, Ac3BurstFrame* out) {
  const auto* ac3 = dynamic_cast<const AC3AU*>(&au);
  if (!ac3) return false;
  const AC3FrameInfo& info = ac3->GetFrameInfo();
  *out = {.isEac3 = info.isEac3 != 0,
          .layout = {.sampleRate = info.sampleRate, .acmod = info.acmod, .lfe = info.lfeon != 0}};
  return true;
}

// The burst's period is the core's: a 96 kHz extension doubles the samples of the frame, but not
// those of the core that goes out.
bool ReadDtsBurstFrame(ConstBytes frame, const AUBase& au, DtsBurstFrame* out) {
  const auto* dts = dynamic_cast<const DTSAU*>(&au);
  if (!dts) return false;
  // The blocks field is one less than the number of 32-sample blocks: 15 gives (15 + 1) * 32 = 512
  // samples.
  const DTSFrameInfo& info = dts->GetFrameInfo();
  uint32_t core = static_cast<uint32_t>(frame.size());
  // With a 2012-byte frame and 1000 extension bytes, the first 1012 are parsed again and the
  // length found becomes the core's. The size check keeps the subtraction from wrapping. The parse
  // fills a copy, so the sample count still comes from the AU's own info.
  if (info.extBytes != 0 && info.extBytes < frame.size()) {
    DTSFrameInfo alone = info;
    const int32_t length = ParseDtsFrame(frame.first(frame.size() - info.extBytes), &alone);
    if (length <= 0) return false;
    core = static_cast<uint32_t>(length);
  }
  *out = {.coreBytes = core, .samples = (info.blocks + 1) * 32};
  return true;
}

// Format detection restarts after every flush: a disc's AC-3 may change its layout anywhere.
DecoderChain MakeAc3Chain(const ChainRequest& request) {
  const FilterSettings& settings = request.settings;
  if (request.passThrough) {
    return {.assembler = std::make_unique<AC3AUAssembler>(false),
            .decoder = std::make_unique<SPDIFAC3Decoder>(ReadAc3BurstFrame),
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
            .decoder = std::make_unique<DTSSPDIFAudioDecoder>(ReadDtsBurstFrame),
            .rowCap = kPassThroughChannels,
            .spdifOutput = true};
  }
  // Redetection is not asked for here, so BuildDecoderChain turns it on for DTS only when the
  // input comes in DVD packs.
  return {.assembler = std::make_unique<DTSAUAssembler>(settings.DTSES),
          .decoder = std::make_unique<DTSHDAudioDecoder>(),
          .rowCap = CapChannels(settings, OutputSettingMaxChannels(settings.DTSOuputOptions))};
}

}  // namespace kelto
