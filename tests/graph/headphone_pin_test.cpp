// The headphone output pin through the built module with the stand-in renderer beside it: the
// filter decodes six channels for the renderer, and downstream receives its stereo rendering of
// every whole block of 1024 frames, each frame once and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/headphone_renderer.h"
#include "platform/media_type.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/graph/filter_graph.h"
#include "tests/graph/standin_module.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

int16_t Saturated(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The stand-in lies beside the filter's module only while the test runs, so that the other tests
// see the filter without it.
class HeadphonePinTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    beside_ = ProgramFolder() + "DolbyHPH.DLL";
    ASSERT_TRUE(CopyFileA((StandInFolder() + "DolbyHPH.DLL").c_str(), beside_.c_str(), FALSE));
    ASSERT_TRUE(standin_.Load(beside_));
  }
  void TearDown() override {
    SettingsKey::Clear();
    standin_.Free();
    DeleteFileA(beside_.c_str());
    GraphTest::TearDown();
  }
  std::string Calls() const { return standin_.Calls(); }

  std::string beside_;
  StandInModule standin_;
};

TEST_F(HeadphonePinTest, FiveOneIsRenderedToStereoBlockByBlock) {
  SettingsKey::Store({{"UseSystemOutputSettings", 0}, {"OutputSetting", 3}, {"HeadphoneMode", 1}});
  const DemoStream demo = DemoLpcmStream(Packaging::kPes, 300, 6, 48000);
  const std::vector<int16_t> in = testing::AsSamples16(demo.pcm);
  const size_t blocks = in.size() / 6 / kHeadphoneBlockFrames;
  ASSERT_GT(blocks, 2u);

  std::vector<int16_t> out;
  std::vector<ReceivedSample> received;
  {
    FilterGraph graph(Module(), demo.source, {});
    ASSERT_EQ(graph.connected, S_OK);
    const auto wave = ReadWaveFormat(graph.sink->Format());
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->nChannels, 2);
    EXPECT_EQ(wave->wBitsPerSample, 16);
    EXPECT_EQ(wave->nSamplesPerSec, 48000u);
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    ASSERT_TRUE(graph.WaitForEnd());
    EXPECT_EQ(graph.Stop(), S_OK);
    out = testing::AsSamples16(graph.sink->Bytes());
    received = graph.sink->Samples();
  }

  // Only whole blocks are rendered: the tail shorter than a block stays in the re-blocker.
  ASSERT_EQ(out.size(), blocks * kHeadphoneBlockFrames * 2);
  ASSERT_EQ(received.size(), blocks);
  // Block b starts b x 1024 frames into the stream; the stamps are whole 100 ns units, so a start
  // and the stop before it may differ by the one unit lost to rounding.
  constexpr double kBlockUnits = kHeadphoneBlockFrames * 1e7 / 48000;
  for (size_t b = 0; b < received.size(); ++b) {
    EXPECT_NEAR(double(received[b].start), b * kBlockUnits, 1.0) << "block " << b;
    EXPECT_NEAR(double(received[b].stop - received[b].start), kBlockUnits, 1.0) << "block " << b;
  }
  // The stand-in mixes front left, centre and back left to the left ear (and the right side
  // likewise) by the map it was given, so a channel out of place or a frame out of step shows.
  for (size_t f = 0; f < out.size() / 2; ++f) {
    const int16_t* frame = &in[6 * f];
    ASSERT_EQ(out[2 * f], Saturated(frame[0] + (frame[2] + frame[4]) / 2)) << "frame " << f;
    ASSERT_EQ(out[2 * f + 1], Saturated(frame[1] + (frame[2] + frame[5]) / 2)) << "frame " << f;
  }

  std::string expected = "open;flush;mode(" + std::to_string(sizeof(LakeModeRecord)) +
                         ",6:0,2,1,4,5,3);find(2,1,48000);load(7);info;";
  for (size_t b = 0; b < blocks; ++b) expected += "process(1024,3);";
  EXPECT_EQ(Calls(), expected + "close;");
}

// 2.0 then 5.1 AC-3: when the channel count rises, the pin's own buffers grow for the renderer's
// new input although the re-blocker still holds part of one, and every frame of the 5.1 part is
// rendered, on time and with its sound.
TEST_F(HeadphonePinTest, ChannelCountRisingInMidStreamLosesNoFrame) {
  constexpr size_t kAc3FrameBytes = 1792;  // 448 kb/s at 48 kHz
  constexpr size_t kAc3FrameSamples = 1536;
  std::vector<uint8_t> stream = ReadTestFile("QUORVANTEL_TONES", "tones_2_0.ac3");
  const std::vector<uint8_t> surround = ReadTestFile("QUORVANTEL_TONES", "tones_5_1.ac3");
  if (stream.empty() || surround.empty()) GTEST_SKIP() << "QUORVANTEL_TONES names no tone streams";
  ASSERT_EQ(stream.size() % kAc3FrameBytes, 0u);
  ASSERT_EQ(surround.size() % kAc3FrameBytes, 0u);
  // An odd number of 2.0 frames ends half a block in, so that the re-blocker holds part of one of
  // the pin's buffers when the change comes.
  if (stream.size() / kAc3FrameBytes % 2 == 0) stream.resize(stream.size() - kAc3FrameBytes);
  const size_t stereo_frames = stream.size() / kAc3FrameBytes * kAc3FrameSamples;
  const size_t surround_frames = surround.size() / kAc3FrameBytes * kAc3FrameSamples;
  stream.insert(stream.end(), surround.begin(), surround.end());

  SettingsKey::Store({{"UseSystemOutputSettings", 0}, {"OutputSetting", 3}, {"HeadphoneMode", 1}});
  std::vector<int16_t> out;
  std::vector<ReceivedSample> received;
  {
    FilterGraph graph(Module(), ElementarySource(stream, MEDIASUBTYPE_DOLBY_AC3), {});
    ASSERT_EQ(graph.connected, S_OK);
    ASSERT_TRUE(graph.PlayToEnd());
    out = testing::AsSamples16(graph.sink->Bytes());
    received = graph.sink->Samples();
  }
  // The 5.1 part begins with a block of its own, and all of its frames fill whole blocks but
  // the last.
  constexpr double kBlockUnits = kHeadphoneBlockFrames * 1e7 / 48000;
  const double change = stereo_frames * 1e7 / 48000;
  const size_t surround_blocks = surround_frames / kHeadphoneBlockFrames;
  std::vector<size_t> after;
  for (size_t b = 0; b < received.size(); ++b) {
    if (received[b].start >= change - 1) after.push_back(b);
  }
  ASSERT_EQ(after.size(), surround_blocks);
  for (size_t k = 0; k < after.size(); ++k) {
    const ReceivedSample& block = received[after[k]];
    EXPECT_NEAR(double(block.start), change + k * kBlockUnits, 2.0) << "block " << k;
    ASSERT_EQ(block.length, LONG{kHeadphoneBlockFrames * 4});
  }
  // Past the first block, whose start holds the encoder's silence, every block carries the tones.
  for (size_t k = 1; k < after.size(); ++k) {
    const size_t first = after[k] * kHeadphoneBlockFrames * 2;
    int16_t peak = 0;
    for (size_t i = first; i < first + kHeadphoneBlockFrames * 2; ++i) {
      peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(out[i])));
    }
    EXPECT_GT(peak, 1000) << "block " << k << " after the change is silent";
  }
  EXPECT_NE(Calls().find(",6:0,2,1,4,5,3);"), std::string::npos) << Calls();
}

ComPtr<IPin> OutputPinOf(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Receive()))) return {};
  for (ComPtr<IPin> pin; pins->Next(1, pin.Receive(), nullptr) == S_OK;) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) return pin;
  }
  return {};
}

CMediaType PcmType(WORD channels, WORD bits, DWORD rate, bool extensible) {
  WAVEFORMATEXTENSIBLE wave{};
  wave.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
  wave.Format.nChannels = channels;
  wave.Format.nSamplesPerSec = rate;
  wave.Format.wBitsPerSample = bits;
  wave.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wave.Format.nAvgBytesPerSec = rate * wave.Format.nBlockAlign;
  if (extensible) {
    wave.Format.cbSize = sizeof(wave) - sizeof(WAVEFORMATEX);
    wave.Samples.wValidBitsPerSample = bits;
    wave.dwChannelMask = channels == 2 ? 0x3 : 0x3F;
    wave.SubFormat = MEDIASUBTYPE_PCM;
  }
  CMediaType type;
  type.majortype = MEDIATYPE_Audio;
  type.subtype = MEDIASUBTYPE_PCM;
  type.formattype = FORMAT_WaveFormatEx;
  type.SetFormat(&wave, extensible ? sizeof(wave) : sizeof(WAVEFORMATEX));
  return type;
}

// While the renderer is in use, downstream is offered and may propose only plain 16-bit stereo of
// at most 48 kHz, whatever the source carries.
TEST_F(HeadphonePinTest, DownstreamSeesOnlySixteenBitStereo) {
  SettingsKey::Store({{"UseSystemOutputSettings", 0}, {"OutputSetting", 3}, {"HeadphoneMode", 1}});
  FilterGraph graph(Module(), DemoLpcmStream(Packaging::kPes, 100, 6, 48000).source, {});
  ASSERT_EQ(graph.connected, S_OK);
  const ComPtr<IPin> output = OutputPinOf(graph.filter.Get());
  ASSERT_TRUE(output);

  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(output->EnumMediaTypes(types.Receive()), S_OK);
  int offered = 0;
  for (AM_MEDIA_TYPE* raw = nullptr; types->Next(1, &raw, nullptr) == S_OK; ++offered) {
    const CMediaType type(*raw);
    DeleteMediaType(raw);
    const auto wave = ReadWaveFormat(type);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->nChannels, 2);
    EXPECT_EQ(wave->wBitsPerSample, 16);
    EXPECT_LE(wave->nSamplesPerSec, 48000u);
  }
  EXPECT_GT(offered, 0);

  struct Case {
    WORD channels, bits;
    DWORD rate;
    bool extensible;
    HRESULT expected;
  };
  for (const Case c : {Case{2, 16, 44100, false, S_OK}, Case{2, 16, 48000, false, S_OK},
                       Case{2, 16, 44100, true, S_FALSE}, Case{6, 16, 48000, false, S_FALSE},
                       Case{2, 24, 48000, false, S_FALSE}, Case{2, 16, 96000, false, S_FALSE}}) {
    const CMediaType type = PcmType(c.channels, c.bits, c.rate, c.extensible);
    EXPECT_EQ(output->QueryAccept(&type), c.expected)
        << c.channels << " channels, " << c.bits << " bits, " << c.rate << " Hz"
        << (c.extensible ? ", extensible" : "");
  }
}

}  // namespace
}  // namespace kelto
