// TrueHD and MLP through the built module: what the renderer gets is what the engine's own decoder
// makes of the same stream at the format that was negotiated (the engine's decoder is held to
// ffmpeg's decode of every presentation by its own tests).
#include <gtest/gtest.h>

#include <string>

#include "codecs/truehd/thd_au_assembler.h"
#include "codecs/truehd/thd_decoder.h"
#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

class FilterTrueHdTest : public GraphTest {};

std::vector<uint8_t> EngineDecode(const std::vector<uint8_t>& stream,
                                  const WAVEFORMATEXTENSIBLE& format) {
  DolbyTHDAUAssembler assembler;
  DolbyTHDDecoder decoder;
  const bool extensible = format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
  const uint32_t channels = format.Format.nChannels;
  decoder.SetProperty(DecProp_Channels, channels);
  decoder.SetProperty(DecProp_SampleRate, format.Format.nSamplesPerSec);
  decoder.SetProperty(DecProp_BitsPerSample, format.Format.wBitsPerSample);
  decoder.SetProperty(DecProp_ChannelMask,
                      extensible ? format.dwChannelMask : (channels == 1 ? 0x4 : 0x3));
  decoder.SetProperty(DecProp_SamplesPerFrame, 160);
  assembler.Deliver(MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(ConstBytes(stream)),
                                                 StreamingProps{.timeValid = true}));
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  std::vector<uint8_t> pcm, out(160 * 8 * 4);
  while (auto au = assembler.GetNextAU()) {
    uint32_t length = static_cast<uint32_t>(out.size());
    if (decoder.DecodeThroughChain(*au, out.data(), &length)) {
      pcm.insert(pcm.end(), out.begin(), out.begin() + length);
    }
  }
  return pcm;
}

// Each layout picks its own presentation: stereo, 5.1 or 7.1 (or the stereo down-mix of a stream
// that has no two-channel presentation).
TEST_F(FilterTrueHdTest, StreamsPlayAsTheEngineDecodesThem) {
  constexpr DWORD kStereo = 0, k5_1 = 9, k7_1 = 11;
  for (const char* name : {"truehd/truehdd_stereo_48k.thd", "truehd/truehdd_atmos_bed.thd",
                           "truehd/truehdd_8ch_192k.thd", "mlp/truehdd_6ch_2substreams.mlp",
                           "mlp/truehdd_6ch_1substream.mlp"}) {
    for (DWORD layout : {kStereo, k5_1, k7_1}) {
      SCOPED_TRACE(std::string(name) + " at layout " + std::to_string(layout));
      std::vector<uint8_t> stream = ReadStream(name);
      if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
      const StoredSettings settings{{"UseSystemOutputSettings", 0}, {"OutputSetting", layout}};
      FilterGraph graph(Module(), ElementarySource(stream, MEDIASUBTYPE_MLP_AUDIO), {});
      ASSERT_EQ(graph.connected, S_OK);
      ASSERT_TRUE(graph.PlayToEnd());

      const auto format =
          ReadWaveFormat<WAVEFORMATEXTENSIBLE>(graph.sink->Format(), sizeof(WAVEFORMATEX));
      ASSERT_TRUE(format);
      const std::vector<uint8_t> played = graph.sink->Bytes();
      const std::vector<uint8_t> expected = EngineDecode(stream, *format);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(played.size(), expected.size());
      EXPECT_TRUE(played == expected);
      EXPECT_TRUE(ContiguousTimes(graph.sink->Samples()));
      if (layout == kStereo) {
        EXPECT_EQ(format->Format.nChannels, 2);
      }
    }
  }
}

}  // namespace
}  // namespace kelto
