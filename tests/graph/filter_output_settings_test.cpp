// The output settings that the remix stage and the headphone effect carry out, through the built
// module with its registry values set: "UprateTo48K", "Convt24to16", and the headphone effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "codecs/mpeg/mpa_au_assembler.h"
#include "codecs/mpeg/mpeg_audio_decoder.h"
#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

uint32_t RateOf(const CMediaType& type) {
  const auto wave = ReadWaveFormat(type);
  return wave ? wave->nSamplesPerSec : 0;
}

class FilterOutputSettingsTest : public GraphTest {
 protected:
  struct Played {
    std::vector<int16_t> samples;
    CMediaType format;
  };
  static Played Play(const SourceOptions& source) {
    FilterGraph graph(Module(), source, {});
    EXPECT_EQ(graph.connected, S_OK);
    if (graph.connected != S_OK) return {};
    EXPECT_TRUE(SUCCEEDED(graph.Run()));
    EXPECT_TRUE(graph.WaitForEnd());
    EXPECT_EQ(graph.Stop(), S_OK);
    return {testing::AsSamples16(graph.sink->Bytes()), graph.sink->Format()};
  }
};

// Linear interpolation at position k x 44100 / 48000 of the stream, as a 16-bit to 16-bit route of
// unity gain makes it: the value truncated toward zero in 32 bits, then its top 16 bits.
int16_t Interpolated(const std::vector<int16_t>& in, size_t channels, size_t k, size_t c) {
  const int64_t position = int64_t(k) * 44100;
  const size_t j = size_t(position / 48000);
  const int64_t phase = position % 48000;
  const int64_t a = int64_t{in[j * channels + c]} * 65536;
  const int64_t b = phase ? int64_t{in[(j + 1) * channels + c]} * 65536 : 0;
  const int64_t v = (a * (48000 - phase) + b * phase) / 48000;
  return static_cast<int16_t>((v * 65536) >> 32);
}

TEST_F(FilterOutputSettingsTest, UprateTo48KResamplesTheEnginesDecode) {
  const char* streams = std::getenv("QUORVANTEL_STREAMS");
  if (!streams || !*streams) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadStream("mpa/iso_l2_fl11.mp2");
  ASSERT_FALSE(stream.empty());

  // What the engine decodes at 44100 Hz.
  MPAAUAssembler assembler;
  MPEGAudioDecoder decoder;
  assembler.Deliver(MakeCounted<StreamingBuffer>(MakeCounted<BufferContainer>(ConstBytes(stream)),
                                                 StreamingProps{}));
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  std::vector<uint8_t> pcm, block(MPEGAudioDecoder::kSamplesPerFrame * 4);
  while (CountedPtr<AUBase> au = assembler.GetNextAU()) {
    uint32_t length = static_cast<uint32_t>(block.size());
    if (decoder.DecodeThroughChain(*au, block.data(), &length)) {
      pcm.insert(pcm.end(), block.begin(), block.begin() + length);
    }
  }
  const std::vector<int16_t> in = testing::AsSamples16(pcm);

  StoredSettings settings{{"UprateTo48K", 1}};
  const Played out = Play(ElementarySource(stream, MEDIASUBTYPE_MPEG1AudioPayload));
  EXPECT_EQ(RateOf(out.format), 48000u);
  const size_t frames = (in.size() / 2 - 1) * 48000 / 44100 + 1;
  ASSERT_EQ(out.samples.size(), frames * 2);
  for (size_t k = 0; k < frames; ++k) {
    for (size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(out.samples[2 * k + c], Interpolated(in, 2, k, c)) << "frame " << k;
    }
  }
}

// A 24-bit stream with "Convt24to16": the filter asks for 16 bits itself, and each sample keeps
// its top 16 bits.
TEST_F(FilterOutputSettingsTest, Convt24to16NarrowsTheOutput) {
  DemoStream demo = DemoLpcmStream(Packaging::kPlain, 200, 2, 48000);
  demo.source.type.subtype = MEDIASUBTYPE_BD_LPCM_AUDIO;
  WAVEFORMATEX wave = *ReadWaveFormat(demo.source.type);
  wave.wBitsPerSample = 24;
  wave.nBlockAlign = 6;
  wave.nAvgBytesPerSec = 48000 * 6;
  demo.source.type.SetWaveFormat(wave);
  std::vector<int32_t> in;
  for (SourceChunk& chunk : demo.source.chunks) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 960; ++i) {
      const auto value = static_cast<int32_t>(std::lround(6000000 * std::sin(0.021 * in.size())));
      in.push_back(value);
      const auto word = static_cast<uint32_t>(value);
      bytes.insert(bytes.end(), {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)});
    }
    chunk.bytes = std::move(bytes);
  }
  StoredSettings settings{{"Convt24to16", 1}};
  const Played out = Play(demo.source);
  const auto format = ReadWaveFormat(out.format);
  ASSERT_TRUE(format);
  EXPECT_EQ(format->wBitsPerSample, 16);
  ASSERT_EQ(out.samples.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out.samples[i], in[i] >> 8) << i;
}

// Headphones with the Kelto effect: seven eighths of each channel, and 3008 frames later a
// thirty-second of each channel added to both.
TEST_F(FilterOutputSettingsTest, HeadphoneEffectThroughTheModule) {
  const DemoStream demo = DemoLpcmStream(Packaging::kPes, 300, 2, 48000);
  const std::vector<int16_t> in = testing::AsSamples16(demo.pcm);
  StoredSettings settings{
      {"UseSystemOutputSettings", 0}, {"OutputSetting", 3}, {"HeadphoneMode", 2}};
  const Played out = Play(demo.source);
  ASSERT_EQ(out.samples.size(), in.size());
  for (size_t f = 0; f < in.size() / 2; ++f) {
    int echo = 0;
    if (f >= 3008) echo = in[2 * (f - 3008)] / 32 + in[2 * (f - 3008) + 1] / 32;
    for (size_t c = 0; c < 2; ++c) {
      const int s = in[2 * f + c];
      ASSERT_EQ(out.samples[2 * f + c], s / 8 + s / 4 + s / 2 + echo) << "frame " << f;
    }
  }
}

}  // namespace
}  // namespace kelto
