#include "codecs/ac3/virtual_speaker_stage.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/codecs/ac3/virtual_speaker_test_util.h"

namespace kelto {
namespace {

using namespace testing_vs;

AudioFormatRecord Input(uint32_t rate) { return {6, rate, 16, 1536, 0x3F}; }
AudioFormatRecord Output(uint32_t channels, uint32_t bits = 16, uint32_t rate = 48000) {
  return {channels, rate, bits, 1536, 0};
}

std::vector<int16_t> Process(VirtualSpeakerStage& stage, const std::vector<int16_t>& in) {
  const size_t frames = in.size() / 6;
  std::vector<int16_t> out(frames * stage.OutputFormat().channels);
  const auto bytes = stage.Process(AsBytes(in), AsBytes(out));
  EXPECT_EQ(bytes, out.size() * 2);
  return out;
}

// The stage renders what a renderer set up by hand for the mode of its output count renders: all
// five speakers for two outputs, down to the front pair (wide) for five or six, from the set of
// the input's rate.
TEST(VirtualSpeakerStage, ChoosesTheModeAndSetFromTheFormats) {
  struct Case {
    uint32_t outputs, rate;
    bool wide;
    uint32_t mode, rate_index;
    bool wide_set;
  };
  const auto in = Noise(4000, {true, true, true, true, true, true}, 0.1);
  for (Case c : {Case{2, 48000, false, 5, 0, false}, Case{2, 44100, true, 5, 1, true},
                 Case{3, 32000, false, 4, 2, false}, Case{4, 48000, false, 3, 0, true},
                 Case{5, 44100, false, 2, 1, true}, Case{6, 96000, false, 2, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.outputs << " outputs at " << c.rate);
    VirtualSpeakerStage stage(Input(c.rate), Output(c.outputs, 16, c.rate), c.wide);
    ASSERT_TRUE(stage.CanRender());
    Renderer reference(c.rate_index, c.wide_set, c.mode);
    EXPECT_EQ(Process(stage, in), reference.Render(in, c.outputs));
  }
}

// A wider output carries the same 16-bit result in its top bits.
TEST(VirtualSpeakerStage, WritesTheOutputsSampleWidth) {
  const auto in = Noise(1000, {true, true, true, true, true, true}, 0.2);
  VirtualSpeakerStage narrow(Input(48000), Output(6), false);
  const auto expected = Process(narrow, in);
  for (uint32_t bits : {20u, 24u, 32u}) {
    VirtualSpeakerStage stage(Input(48000), Output(6, bits), false);
    const size_t width = BytesPerSample(bits);
    std::vector<uint8_t> out(expected.size() * width);
    ASSERT_EQ(stage.Process(AsBytes(in), out), out.size()) << bits;
    for (size_t i = 0; i < expected.size(); ++i) {
      const int32_t sample = width == 3 ? LoadSample<3>(&out[3 * i]) : LoadSample<4>(&out[4 * i]);
      ASSERT_EQ(sample, expected[i] * (1 << (8 * width - 16))) << bits << " bits, sample " << i;
    }
  }
}

// A stage that cannot render says so and writes nothing, and neither does one whose output is
// too small.
TEST(VirtualSpeakerStage, RendersNothingItCannotRender) {
  const auto in = Noise(100, {true, true, true, true, true, true}, 0.1);
  for (AudioFormatRecord output : {Output(1), Output(7), Output(8), Output(2, 8)}) {
    VirtualSpeakerStage stage(Input(48000), output, false);
    EXPECT_FALSE(stage.CanRender()) << output.channels << " channels, " << output.bitsPerSample;
    std::vector<uint8_t> out(8 * 100 * 4, 0xAA);
    EXPECT_FALSE(stage.Process(AsBytes(in), out).has_value());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAA; }));
  }
  VirtualSpeakerStage stage(Input(48000), Output(2), false);
  std::vector<uint8_t> short_out(2 * 2 * 99, 0xAA);
  EXPECT_FALSE(stage.Process(AsBytes(in), short_out).has_value());
  EXPECT_TRUE(std::all_of(short_out.begin(), short_out.end(), [](uint8_t b) { return b == 0xAA; }));
  // A partial frame at the end of the input is not rendered.
  std::vector<uint8_t> out(2 * 2 * 100);
  EXPECT_EQ(stage.Process(AsBytes(in).first(6 * 2 * 100 - 1), out), 2u * 2 * 99);
}

}  // namespace
}  // namespace kelto
