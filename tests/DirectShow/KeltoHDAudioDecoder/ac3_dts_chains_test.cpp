/*
 * Checks which decoder chain the settings select for AC-3 and DTS input, and what format its
 * assembler announces. Each row builds a chain from fresh settings, inspects its fields and the
 * concrete type of its decoder, then feeds it a synthetic frame. The channel cap and the announced
 * channels are checked separately because they may differ.
 */
#include "DirectShow/KeltoHDAudioDecoder/ac3_dts_chains.h"

#include <gtest/gtest.h>

#include "codecs/ac3/ddplus_core.h"
#include "codecs/dts/dts_hd_audio_decoder.h"
#include "codecs/spdif/spdif_decoder.h"
#include "tests/codecs/ac3/ac3_test_frames.h"
#include "tests/codecs/dts/dts_test_frames.h"

namespace kelto {
namespace {

using namespace kelto::testing;

// The format that the chain's assembler announces for three copies of `frame`.
AudioFormatRecord Announced(DecoderChain& chain, const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> stream;
  for (int i = 0; i < 3; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
  const auto aus = TakeAllAUs(*chain.assembler, stream);
  return aus.empty() ? AudioFormatRecord{} : aus[0]->Format();
}

TEST(Ac3DtsChains, RowsFollowTheSettings) {
  struct Case {
    StreamType stream;
    uint32_t output_setting, format_option;
    bool ddex_or_es, pass_through;
    uint32_t cap, announced_channels;
    bool spdif;
  };
  // At 48 kHz a frmsizecod of 0 means frames of 128 bytes, hence the padding.
  const std::vector<uint8_t> ac3 = PadTo(Ac3Header({.frmsizecod = 0}), 128);  // 3/2 with LFE
  const std::vector<uint8_t> dts_es =
      DtsCore({.ext_audio_id = 0, .ext_audio = 1, .xch_channels = 1});
  using enum StreamType;
  // AC-3 announces eight channels only where the switch is on and both the output setting and the
  // format option leave room. The DTS frame's extension adds one channel to its six, giving 7
  // under a cap of 8, or 6 with the switch off. In the S/PDIF rows the cap is 2, while the
  // assembler still announces the six channels of the source.
  for (const Case& c : {
           Case{kAc3, kOutput5_1, kOutput7_1, false, false, 6, 6, false},
           Case{kAc3, kOutput7_1Wide, kOutput7_1, true, false, 8, 8, false},
           Case{kAc3, kOutput5_1, kOutput7_1, true, false, 6, 6, false},
           Case{kAc3, kOutput7_1, kOutput5_1, true, false, 6, 6, false},
           Case{kAc3, kOutputSpdif, kOutput7_1, true, true, 2, 6, true},
           Case{kDts, kOutput7_1, kOutput7_1, true, false, 8, 7, false},
           Case{kDts, kOutput7_1, kOutput7_1, false, false, 8, 6, false},
           Case{kDts, kOutputSpdif, kOutput7_1, true, true, 2, 6, true},
       }) {
    FilterSettings settings;
    settings.OutputSetting = c.output_setting;
    // Both formats get the same option and switch, so one row layout serves either stream.
    settings.AC3OuputOptions = settings.DTSOuputOptions = c.format_option;
    settings.DDEX = settings.DTSES = c.ddex_or_es;
    InputFormat input;
    input.streamType = c.stream;
    DecoderChain chain = CreateDecoderChain({settings, input, c.pass_through});
    ASSERT_TRUE(chain.Complete());
    EXPECT_EQ(chain.rowCap, c.cap);
    EXPECT_EQ(chain.spdifOutput, c.spdif);
    EXPECT_EQ(chain.redetectAlways, c.stream == kAc3);
    EXPECT_TRUE(chain.compressed);
    const bool spdif_decoder = dynamic_cast<SPDIFDecoder*>(chain.decoder.get()) != nullptr;
    EXPECT_EQ(spdif_decoder, c.pass_through);
    if (!c.pass_through && c.stream == kAc3) {
      EXPECT_TRUE(dynamic_cast<DDPlusCore*>(chain.decoder.get()));
    }
    if (!c.pass_through && c.stream == kDts) {
      EXPECT_TRUE(dynamic_cast<DTSHDAudioDecoder*>(chain.decoder.get()));
    }
    EXPECT_EQ(Announced(chain, c.stream == kAc3 ? ac3 : dts_es).channels, c.announced_channels)
        << static_cast<int>(c.stream) << " setting " << c.output_setting;
  }
}

}  // namespace
}  // namespace kelto
