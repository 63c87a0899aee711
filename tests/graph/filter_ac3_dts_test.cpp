// AC-3, E-AC-3 and DTS through the built module: what the renderer gets is what the engine's own
// decoders make of the same stream at the format that was negotiated (the engine's decoders are
// held to ffmpeg's decode by their own tests).
#include <gtest/gtest.h>

#include <memory>

#include "codecs/ac3/ac3_au_assembler.h"
#include "codecs/ac3/ddplus_core.h"
#include "codecs/dts/dts_au_assembler.h"
#include "codecs/dts/dts_hd_audio_decoder.h"
#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

class FilterAc3DtsTest : public GraphTest {};

// The engine's decode of the whole stream at `format`, as the filter would ask for it.
std::vector<uint8_t> EngineDecode(const std::vector<uint8_t>& stream, bool dts,
                                  const WAVEFORMATEXTENSIBLE& format) {
  std::unique_ptr<AUBaseAssembler> assembler;
  std::unique_ptr<AudioAUDec> decoder;
  if (dts) {
    assembler = std::make_unique<DTSAUAssembler>(false);
    decoder = std::make_unique<DTSHDAudioDecoder>();
  } else {
    assembler = std::make_unique<AC3AUAssembler>(false);
    decoder = std::make_unique<DDPlusCore>(1.0);
  }
  const bool extensible = format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
  const uint32_t channels = format.Format.nChannels;
  decoder->SetProperty(DecProp_Channels, channels);
  decoder->SetProperty(DecProp_SampleRate, format.Format.nSamplesPerSec);
  decoder->SetProperty(DecProp_BitsPerSample, format.Format.wBitsPerSample);
  decoder->SetProperty(DecProp_ChannelMask,
                       extensible ? format.dwChannelMask : (channels == 1 ? 0x4 : 0x3));
  assembler->Deliver(MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(ConstBytes(stream)),
                                                  StreamingProps{.timeValid = true}));
  assembler->SetProperty(AsmProp_EndOfStream, 1);
  std::vector<uint8_t> pcm, out(4096 * 8 * 4);
  while (auto au = assembler->GetNextAU()) {
    uint32_t length = static_cast<uint32_t>(out.size());
    if (decoder->DecodeThroughChain(*au, out.data(), &length)) {
      pcm.insert(pcm.end(), out.begin(), out.begin() + length);
    }
  }
  return pcm;
}

TEST_F(FilterAc3DtsTest, StreamsPlayAsTheEngineDecodesThem) {
  struct Case {
    const char* name;
    const GUID* subtype;
    bool dts;
  };
  for (const Case& c : {Case{"ac3/channel_id_51.ac3", &MEDIASUBTYPE_DOLBY_AC3, false},
                        Case{"ac3/frame337_acmod_2_1.ac3", &MEDIASUBTYPE_DOLBY_AC3, false},
                        Case{"eac3/androidx_51_1blk.ec3", &MEDIASUBTYPE_DOLBY_AC3, false},
                        Case{"dts/androidx_core_51.dts", &MEDIASUBTYPE_DTS, true},
                        Case{"dts/dcadec_xll_51_24_48_768.dts", &MEDIASUBTYPE_DTS, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream = ReadStream(c.name);
    if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    FilterGraph graph(Module(), ElementarySource(stream, *c.subtype), {});
    ASSERT_EQ(graph.connected, S_OK);
    ASSERT_TRUE(graph.PlayToEnd());

    const auto format =
        ReadWaveFormat<WAVEFORMATEXTENSIBLE>(graph.sink->Format(), sizeof(WAVEFORMATEX));
    ASSERT_TRUE(format);
    const std::vector<uint8_t> played = graph.sink->Bytes();
    const std::vector<uint8_t> expected = EngineDecode(stream, c.dts, *format);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected);
    EXPECT_TRUE(ContiguousTimes(graph.sink->Samples()));
  }
}

// A stopped filter played again from the start gives what it gave the first time: the stop leaves
// no audio of the first play in the decoder (an AC-3 decoder's overlap is 256 samples).
TEST_F(FilterAc3DtsTest, PlayedAgainAfterAStopAsAtFirst) {
  struct Case {
    const char* name;
    const GUID* subtype;
  };
  for (const Case& c : {Case{"ac3/classical_20_192k.ac3", &MEDIASUBTYPE_DOLBY_AC3},
                        Case{"eac3/maxframe_51_3blk.ec3", &MEDIASUBTYPE_DOLBY_AC3},
                        Case{"dts/androidx_core_51.dts", &MEDIASUBTYPE_DTS}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream = ReadStream(c.name);
    if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    FilterGraph graph(Module(), ElementarySource(stream, *c.subtype), {});
    ASSERT_EQ(graph.connected, S_OK);
    std::vector<uint8_t> plays[2];
    for (std::vector<uint8_t>& played : plays) {
      graph.sink->ClearReceived();
      graph.source->Restart(0);
      ASSERT_TRUE(graph.PlayToEnd());
      played = graph.sink->Bytes();
    }
    ASSERT_FALSE(plays[0].empty());
    EXPECT_EQ(plays[1].size(), plays[0].size());
    EXPECT_TRUE(plays[1] == plays[0]);
  }
}

// A renderer that refuses 96 kHz gets a 96 kHz DTS stream converted, at its own length: the
// decoder keeps the stream's rate and the remix stage changes it, so the pitch stays right.
TEST_F(FilterAc3DtsTest, AnotherRateIsConvertedNotMislabelled) {
  std::vector<uint8_t> stream = ReadStream("dts/dcadec_x96_51_24_96_1509.dts");
  if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  SinkOptions sink;
  sink.accept = [](const AM_MEDIA_TYPE& type) {
    const auto wave = ReadWaveFormat(type);
    return wave && wave->nSamplesPerSec != 96000;
  };
  FilterGraph graph(Module(), ElementarySource(stream, MEDIASUBTYPE_DTS), std::move(sink));
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_TRUE(graph.PlayToEnd());

  // The stream's own length, in frames of 96 kHz.
  DTSAUAssembler assembler(false);
  assembler.Deliver(MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(ConstBytes(stream)),
                                                 StreamingProps{.timeValid = true}));
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  uint64_t source_frames = 0;
  while (auto au = assembler.GetNextAU()) {
    EXPECT_EQ(au->Format().sampleRate, 96000u);
    source_frames += au->Format().samplesPerBlock;
  }
  ASSERT_GT(source_frames, 0u);
  const auto format = ReadWaveFormat(graph.sink->Format());
  ASSERT_TRUE(format);
  EXPECT_EQ(format->nSamplesPerSec, 48000u);
  const uint64_t played = graph.sink->Bytes().size() / format->nBlockAlign;
  // Half as many frames, give or take the converter's own delay.
  EXPECT_NEAR(double(played), double(source_frames) / 2, 256.0);
  EXPECT_TRUE(ContiguousTimes(graph.sink->Samples()));
}

}  // namespace
}  // namespace kelto
