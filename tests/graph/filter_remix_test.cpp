// The remix stage through the built module: a renderer that takes fewer channels or a lower rate
// than the stream has gets the stream converted, as the default speaker pairs and the resampler
// state it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

SinkOptions Taking(uint32_t channels, uint32_t rate) {
  SinkOptions sink;
  sink.accept = [=](const AM_MEDIA_TYPE& type) {
    const auto wave = ReadWaveFormat(type);
    return wave && wave->nChannels == channels && wave->nSamplesPerSec == rate &&
           wave->wBitsPerSample == 16;
  };
  return sink;
}

class FilterRemixTest : public GraphTest {
 protected:
  static std::vector<int16_t> Play(const DemoStream& demo, SinkOptions sink) {
    FilterGraph graph(Module(), demo.source, std::move(sink));
    EXPECT_EQ(graph.connected, S_OK);
    if (graph.connected != S_OK) return {};
    EXPECT_TRUE(SUCCEEDED(graph.Run()));
    EXPECT_TRUE(graph.WaitForEnd());
    EXPECT_EQ(graph.Stop(), S_OK);
    EXPECT_TRUE(ContiguousTimes(graph.sink->Samples()));
    return testing::AsSamples16(graph.sink->Bytes());
  }
};

// 5.1 to stereo: the centre joins both fronts and each back its own front, the LFE is left out,
// and every contribution is a third (21845 / 65536, rounded down).
TEST_F(FilterRemixTest, FiveOneLpcmDownMixesToStereo) {
  const DemoStream demo = DemoLpcmStream(Packaging::kPes, 300, 6, 48000);
  const std::vector<int16_t> in = testing::AsSamples16(demo.pcm);
  const std::vector<int16_t> out = Play(demo, Taking(2, 48000));
  ASSERT_EQ(out.size(), in.size() / 3);
  auto third = [](int s) { return static_cast<int>(std::floor(s * 21845 / 65536.0)); };
  for (size_t f = 0; f < out.size() / 2; ++f) {
    const int16_t* frame = &in[6 * f];
    const int left = third(frame[0]) + third(frame[2]) + third(frame[4]);
    const int right = third(frame[1]) + third(frame[2]) + third(frame[5]);
    ASSERT_EQ(out[2 * f], std::clamp(left, -32768, 32767)) << "frame " << f;
    ASSERT_EQ(out[2 * f + 1], std::clamp(right, -32768, 32767)) << "frame " << f;
  }
}

// 96 kHz to 48 kHz: output frame k lies on input frame 2k, so it is that frame exactly, however
// the stream is cut into packets.
TEST_F(FilterRemixTest, DoubleRateLpcmHalvesItsRate) {
  const DemoStream demo = DemoLpcmStream(Packaging::kPes, 300, 2, 96000);
  const std::vector<int16_t> in = testing::AsSamples16(demo.pcm);
  const std::vector<int16_t> out = Play(demo, Taking(2, 48000));
  const size_t in_frames = in.size() / 2;
  ASSERT_EQ(out.size() / 2, (in_frames - 1) / 2 + 1);
  for (size_t k = 0; k < out.size() / 2; ++k) {
    ASSERT_EQ(out[2 * k], in[4 * k]) << "frame " << k;
    ASSERT_EQ(out[2 * k + 1], in[4 * k + 1]) << "frame " << k;
  }
}

// 24-bit Blu-ray LPCM to a renderer that takes only 16 bits: each sample keeps its top 16 bits
// (the narrowing rounds toward minus infinity).
TEST_F(FilterRemixTest, TwentyFourBitLpcmNarrowsToSixteen) {
  constexpr size_t kFrames = 480 * 30;  // 300 ms, 10 ms a packet
  DemoStream demo = DemoLpcmStream(Packaging::kPlain, 300, 2, 48000);
  demo.source.type.subtype = MEDIASUBTYPE_BD_LPCM_AUDIO;
  WAVEFORMATEX wave = *ReadWaveFormat(demo.source.type);
  wave.wBitsPerSample = 24;
  wave.nBlockAlign = 6;
  wave.nAvgBytesPerSec = 48000 * 6;
  demo.source.type.SetWaveFormat(wave);

  std::vector<int32_t> in(kFrames * 2);
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<int32_t>(std::lround(7000000 * std::sin(0.0131 * double(i))));
  }
  for (size_t p = 0; p < demo.source.chunks.size(); ++p) {
    std::vector<uint8_t>& bytes = demo.source.chunks[p].bytes;
    bytes.clear();
    for (size_t i = p * 960; i < (p + 1) * 960; ++i) {  // big-endian, three bytes a sample
      const auto word = static_cast<uint32_t>(in[i]);
      bytes.insert(bytes.end(), {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)});
    }
  }
  ASSERT_EQ(demo.source.chunks.size() * 960, in.size());

  const std::vector<int16_t> out = Play(demo, Taking(2, 48000));
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], in[i] >> 8) << "sample " << i;
}

}  // namespace
}  // namespace kelto
