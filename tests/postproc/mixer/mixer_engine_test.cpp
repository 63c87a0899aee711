#include "postproc/mixer/mixer_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "support/channel_mask.h"
#include "tests/postproc/mixer/mixer_test_support.h"

namespace kelto {
namespace {

using testing::Pcm16;
using testing::RecordingDest;
using testing::Samples16;
using testing::Sines;

// One source and one receiver, the output format set first, as the remix stage has them.
struct OneSourceMixer {
  OneSourceMixer(uint32_t in_rate, uint32_t in_mask, uint32_t out_rate, uint32_t out_mask)
      : source(engine) {
    engine.SetOutputFormat(out_rate, 16, out_mask);
    source.SetFormat(in_rate, 16, in_mask);
    source.BuildRemix(kDefaultRemixPairs);
    engine.AddInput(source);
    engine.AddDest(dest);
  }
  // Writes the samples in blocks of the given frame counts, stamped 0, 1, 2, ...
  void WriteInBlocks(const std::vector<int16_t>& samples, const std::vector<size_t>& frames) {
    std::vector<uint8_t> bytes = Pcm16(samples);
    const size_t frame = source.Channels() * 2;
    size_t at = 0;
    for (size_t n : frames) {
      source.Write(Bytes(bytes).subspan(at, n * frame), stamp, stamp + 1);
      at += n * frame;
      ++stamp;
    }
  }
  MixerEngine engine;
  MixerInputSource source;
  RecordingDest dest;
  int64_t stamp = 0;
};

std::vector<size_t> Cut(size_t total, size_t block) {
  std::vector<size_t> blocks(total / block, block);
  if (total % block) blocks.push_back(total % block);
  return blocks;
}

// However the stream is cut, the output is the same, and it is as long as the stream: output frame
// k lies at input position k x I / E over the whole stream.
TEST(MixerEngine, ResampledOutputDoesNotDependOnHowTheInputIsCut) {
  struct Case {
    uint32_t in_rate, out_rate;
  };
  constexpr size_t kFrames = 20000;
  constexpr double kAmplitude = 12000;
  std::mt19937 random(11);
  for (const Case& c :
       {Case{44100, 48000}, Case{48000, 96000}, Case{96000, 44100}, Case{32000, 48000}}) {
    const std::vector<int16_t> input = Sines(kFrames, 2, c.in_rate, kAmplitude);
    OneSourceMixer whole(c.in_rate, kLayoutStereo, c.out_rate, kLayoutStereo);
    whole.WriteInBlocks(input, {kFrames});
    const std::vector<uint8_t> expected = whole.dest.All();
    const size_t expected_frames = (kFrames - 1) * c.out_rate / c.in_rate + 1;
    ASSERT_EQ(expected.size(), expected_frames * 4) << c.in_rate;

    std::vector<size_t> random_blocks;
    for (size_t left = kFrames; left;) {
      random_blocks.push_back(std::min<size_t>(left, random() % 700));
      left -= random_blocks.back();
    }
    for (const std::vector<size_t>& blocks :
         {Cut(kFrames, 40), Cut(kFrames, 1152), random_blocks}) {
      OneSourceMixer cut(c.in_rate, kLayoutStereo, c.out_rate, kLayoutStereo);
      cut.WriteInBlocks(input, blocks);
      EXPECT_EQ(cut.dest.All(), expected) << c.in_rate << " in blocks of " << blocks[0];
    }

    // Against the signal itself: linear interpolation of sines well below the rates stays close.
    const std::vector<int16_t> out = Samples16(expected);
    const double tolerance = kAmplitude * 0.01 + 2;
    for (size_t k = 0; k < expected_frames; k += 97) {
      for (size_t ch = 0; ch < 2; ++ch) {
        const double hz = 440.0 * double(ch + 1);
        const double ideal =
            kAmplitude * std::sin(2 * std::numbers::pi * hz * double(k) / c.out_rate);
        EXPECT_NEAR(out[2 * k + ch], ideal, tolerance) << c.in_rate << " frame " << k;
      }
    }
  }
}

TEST(MixerEngine, EqualRatesHoldNothingBack) {
  OneSourceMixer mixer(48000, kLayoutStereo, 48000, kLayoutStereo);
  const std::vector<int16_t> input = Sines(3000, 2, 48000, 30000);
  mixer.WriteInBlocks(input, {40, 1, 1536, 1423});
  ASSERT_EQ(mixer.dest.deliveries.size(), 4u);
  EXPECT_EQ(mixer.dest.deliveries[1].bytes.size(), 4u);
  EXPECT_EQ(Samples16(mixer.dest.All()), input);
}

// An output frame between two inputs waits until the later one arrives.
TEST(MixerEngine, DoubledRateInterpolatesBetweenNeighbours) {
  OneSourceMixer mixer(48000, kLayoutMono, 96000, kLayoutMono);
  mixer.WriteInBlocks({100, 200, 400}, {3});
  mixer.WriteInBlocks({0}, {1});
  ASSERT_EQ(mixer.dest.deliveries.size(), 2u);
  EXPECT_EQ(Samples16(mixer.dest.deliveries[0].bytes),
            (std::vector<int16_t>{100, 150, 200, 300, 400}));
  EXPECT_EQ(Samples16(mixer.dest.deliveries[1].bytes), (std::vector<int16_t>{200, 0}));
}

TEST(MixerEngine, DownMixSaturatesInsteadOfWrapping) {
  OneSourceMixer mixer(48000, kLayout5_1, 48000, kLayoutStereo);
  // FL, FC and BL at full negative scale meet in FL: 3 x -10922.5, rounded down, is -32769.
  mixer.WriteInBlocks({-32768, 0, -32768, 0, -32768, 0, 32767, 32767, 32767, 0, 32767, 32767}, {2});
  EXPECT_EQ(Samples16(mixer.dest.All()), (std::vector<int16_t>{-32768, -10923, 32766, 32766}));
}

TEST(MixerEngine, EmptyBlockJoinsTheNextOnesRange) {
  OneSourceMixer mixer(44100, kLayoutStereo, 48000, kLayoutStereo);
  mixer.WriteInBlocks(Sines(100, 2, 44100, 1000), {10, 0, 0, 90});
  ASSERT_EQ(mixer.dest.deliveries.size(), 2u);
  EXPECT_EQ(mixer.dest.deliveries[0].start, 0);
  EXPECT_EQ(mixer.dest.deliveries[0].stop, 1);
  EXPECT_EQ(mixer.dest.deliveries[1].start, 1);
  EXPECT_EQ(mixer.dest.deliveries[1].stop, 4);
}

// A source of exactly the output format is passed through as it arrives, with the others mixed in.
TEST(MixerEngine, MasterIsPassedThroughWithTheOthersMixedIn) {
  MixerEngine engine;
  engine.SetOutputFormat(48000, 16, kLayoutStereo);
  MixerInputSource master(engine), other(engine);
  master.SetFormat(48000, 16, kLayoutStereo);
  master.AddRoute(0, 0, 0);
  master.AddRoute(1, 1, 0);
  other.SetFormat(48000, 16, kLayoutMono);
  other.AddRoute(0, 0, -3);  // half
  other.AddRoute(0, 1, 0);
  engine.AddInput(master);
  engine.AddInput(other);
  RecordingDest dest;
  engine.AddDest(dest);
  engine.SelectMaster();
  ASSERT_EQ(engine.Master(), &master);

  for (int64_t t = 0; t < 3; ++t) {
    std::vector<uint8_t> extra = Pcm16({1000, -2000});
    other.Write(extra, t, t + 1);
    EXPECT_TRUE(dest.deliveries.size() == size_t(t));
    std::vector<uint8_t> own = Pcm16({10, 20, 30, 40});
    master.Write(own, t, t + 1);
    ASSERT_EQ(dest.deliveries.size(), size_t(t + 1));
    EXPECT_EQ(Samples16(dest.deliveries.back().bytes),
              (std::vector<int16_t>{510, 1020, -970, -1960}));
    EXPECT_EQ(dest.deliveries.back().start, t);
  }
  EXPECT_EQ(master.Capacity(), 0u);  // never buffered
}

// Without a master every source is buffered, and a range is mixed once all of them hold it.
TEST(MixerEngine, SeveralSourcesAreMixedOnceEachHoldsTheRange) {
  MixerEngine engine;
  engine.SetOutputFormat(48000, 16, kLayoutStereo);
  MixerInputSource music(engine), voice(engine);
  music.SetFormat(48000, 16, kLayoutStereo);
  music.BuildRemix(kDefaultRemixPairs);
  voice.SetFormat(48000, 24, kLayoutMono);
  voice.BuildRemix(kDefaultRemixPairs);
  engine.AddInput(music);
  engine.AddInput(voice);
  RecordingDest dest;
  engine.AddDest(dest);
  EXPECT_EQ(engine.Master(), nullptr);

  std::vector<uint8_t> stereo = Pcm16({100, -100, 200, -200});
  music.Write(stereo, 0, 1);
  EXPECT_TRUE(dest.deliveries.empty());
  std::vector<uint8_t> mono = {0x00, 0x00, 0x01, 0x00, 0x00, 0xFF};  // 256 and -256 in 16 bits
  voice.Write(mono, 0, 1);
  ASSERT_EQ(dest.deliveries.size(), 1u);
  EXPECT_EQ(Samples16(dest.deliveries[0].bytes), (std::vector<int16_t>{356, 156, -56, -456}));
}

}  // namespace
}  // namespace kelto
