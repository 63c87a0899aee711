// ADTS AAC through the built module: the filter finds aacadec.dll in its own folder, and what the
// renderer gets is what the engine's AAC decoder makes of the stream (held to ffmpeg's decode by
// its own tests).
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/aac/aac_au_assembler.h"
#include "codecs/aac/mc_aac_audio_decoder.h"
#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

class FilterAacTest : public GraphTest {};

// The module lies beside the test program as it lies beside the filter.
std::vector<uint8_t> EngineDecode(const std::vector<uint8_t>& stream) {
  AACAUAssembler assembler;
  MCAACAudioDecoder decoder("graph_tests.exe");
  assembler.Deliver(MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(ConstBytes(stream)),
                                                 StreamingProps{.timeValid = true}));
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  std::vector<uint8_t> pcm, out(1024 * 8 * 2);
  while (auto au = assembler.GetNextAU()) {
    uint32_t length = static_cast<uint32_t>(out.size());
    if (decoder.DecodeThroughChain(*au, out.data(), &length)) {
      pcm.insert(pcm.end(), out.begin(), out.begin() + length);
    }
  }
  return pcm;
}

TEST_F(FilterAacTest, PlaysAsTheEngineDecodes) {
  const char* root = std::getenv("QUORVANTEL_STREAMS");
  if (!root || !*root) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadStream("aac/music_lc_20_48k.aac");
  ASSERT_FALSE(stream.empty());

  FilterGraph graph(Module(), ElementarySource(stream, kSubtypeAac), {});
  ASSERT_EQ(graph.connected, S_OK);
  ASSERT_TRUE(graph.PlayToEnd());

  const auto format = ReadWaveFormat<WAVEFORMATEX>(graph.sink->Format(), sizeof(WAVEFORMATEX));
  ASSERT_TRUE(format);
  EXPECT_EQ(format->nChannels, 2);
  EXPECT_EQ(format->nSamplesPerSec, 48000u);
  EXPECT_EQ(format->wBitsPerSample, 16);
  const std::vector<uint8_t> played = graph.sink->Bytes();
  const std::vector<uint8_t> expected = EngineDecode(stream);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected);
  EXPECT_TRUE(ContiguousTimes(graph.sink->Samples()));
}

}  // namespace
}  // namespace kelto
