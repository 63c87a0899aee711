#include "modules/aacadec/pcm_shaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace aacadec {
namespace {

constexpr uint32_t kFrames = 1024;

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  return samples;
}

// Each output speaker takes its own channel, or the one that stands in for it, in the order of
// the mask; a mono announcement of a stream that decodes to a pair takes the pair's mean.
TEST(PcmShaper, PlacesEachSpeakerInTheOrderOfTheMask) {
  struct Case {
    std::vector<uint32_t> decoded;  // speakers, the n-th carrying (n + 1) / 10
    uint32_t mask;
    std::vector<float> expected;  // per output slot
  };
  for (const Case& c : {
           Case{{0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80},
                0xFF,
                {.1f, .2f, .3f, .4f, .5f, .6f, .7f, .8f}},
           Case{{0x4, 0x1, 0x2, 0x10, 0x20, 0x8},
                0x3F,
                {.2f, .3f, .1f, .6f, .4f, .5f}},  // stream order
           Case{{0x1, 0x2, 0x4, 0x8, 0x200, 0x400},
                0x3F,
                {.1f, .2f, .3f, .4f, .5f, .6f}},  // side for back
           Case{{0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x200, 0x400},
                0xFF,
                {.1f, .2f, .3f, .4f, .5f, .6f, .7f, .8f}},
           Case{{0x1, 0x2}, 0x4, {.15f}},  // parametric stereo of a mono stream
           Case{{0x1, 0x2, 0x4}, 0x107, {.1f, .2f, .3f, 0.0f}},  // a speaker nobody feeds is silent
       }) {
    std::vector<std::vector<float>> channels;
    std::vector<SourceChannel> source;
    for (size_t n = 0; n < c.decoded.size(); ++n) {
      channels.emplace_back(kFrames, static_cast<float>(n + 1) / 10);
    }
    for (size_t n = 0; n < c.decoded.size(); ++n)
      source.push_back({channels[n].data(), c.decoded[n]});
    PcmShaper shaper;
    std::vector<uint8_t> out(kFrames * 8 * 2);
    uint32_t written = 0;
    ASSERT_TRUE(shaper.Shape(source, kFrames, false, c.mask, out.data(),
                             static_cast<uint32_t>(out.size()), &written));
    ASSERT_EQ(written, kFrames * c.expected.size() * 2);
    const std::vector<int16_t> samples = Samples({out.begin(), out.begin() + written});
    for (size_t slot = 0; slot < c.expected.size(); ++slot) {
      EXPECT_EQ(samples[samples.size() - c.expected.size() + slot], ToSample16(c.expected[slot]))
          << std::hex << c.mask << " slot " << slot;
    }
  }
}

// Spectral band replication gives twice the announced rate: halved, a tone in the band keeps its
// level and its phase across frames, and one above the new band's edge is gone.
TEST(PcmShaper, HalvesTheRateAcrossFrames) {
  constexpr double kInputRate = 48000;
  struct Case {
    double hz;
    double min_gain, max_gain;
  };
  for (const Case c : {Case{1000, 0.99, 1.01}, Case{9000, 0.98, 1.02}, Case{15000, 0, 0.01}}) {
    PcmShaper shaper;
    std::vector<float> in(2 * kFrames);
    std::vector<int16_t> out;
    for (int frame = 0; frame < 6; ++frame) {
      for (uint32_t i = 0; i < in.size(); ++i) {
        const double t = (frame * in.size() + i) / kInputRate;
        in[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * c.hz * t));
      }
      std::vector<uint8_t> bytes(kFrames * 2);
      uint32_t written = 0;
      ASSERT_TRUE(shaper.Shape({{in.data(), 0x4}}, 2 * kFrames, true, 0x4, bytes.data(),
                               static_cast<uint32_t>(bytes.size()), &written));
      ASSERT_EQ(written, kFrames * 2);
      const auto samples = Samples(bytes);
      out.insert(out.end(), samples.begin(), samples.end());
    }
    // Past the filter's start, against the tone delayed by the filter's half length: output n
    // stands for input 2n + 1.
    double error = 0, level = 0;
    for (size_t n = kFrames; n < out.size(); ++n) {
      const double t = (2.0 * n + 1 - (PcmShaper::kTaps - 1) / 2.0) / kInputRate;
      const double tone = 0.5 * std::sin(2 * std::numbers::pi * c.hz * t) * 32768;
      level += double(out[n]) * out[n];
      error = std::max(error, std::abs(out[n] - tone));
    }
    const double gain = std::sqrt(level / (out.size() - kFrames)) / (0.5 * 32768 / std::sqrt(2.0));
    EXPECT_GE(gain, c.min_gain) << c.hz;
    EXPECT_LE(gain, c.max_gain) << c.hz;
    if (c.min_gain > 0) {
      EXPECT_LT(error, 0.03 * 16384) << c.hz;
    }
  }
}

TEST(PcmShaper, WritesNothingIntoTooSmallAnOutput) {
  std::vector<float> tone(kFrames, 0.25f);
  PcmShaper shaper;
  std::vector<uint8_t> out(kFrames * 4, 0xA5);
  uint32_t written = 7;
  EXPECT_FALSE(shaper.Shape({{tone.data(), 0x1}, {tone.data(), 0x2}}, kFrames, false, 0x3,
                            out.data(), kFrames * 4 - 1, &written));
  EXPECT_EQ(written, 0u);
  for (uint8_t b : out) ASSERT_EQ(b, 0xA5);
}

}  // namespace
}  // namespace aacadec
