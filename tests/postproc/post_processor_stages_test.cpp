// The three stages as the factory makes them, driven as a decoder's chain drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "postproc/kelto_headphone.h"
#include "postproc/post_proc_drc.h"
#include "postproc/post_proc_remix.h"
#include "postproc/post_processor_factory.h"
#include "support/channel_mask.h"
#include "tests/postproc/mixer/mixer_test_support.h"

namespace kelto {
namespace {

using testing::Pcm16;
using testing::Samples16;
using testing::Sines;

constexpr AudioFormatRecord kStereo16{2, 48000, 16, 0, kLayoutStereo};

// Writes `input` where the stage takes it and runs it over `out`; the bytes it gives, or nothing.
std::optional<size_t> Feed(AudioPostProcessor& stage, ConstBytes input, Bytes out) {
  stage.SetOutputBuffer(out);
  const Bytes in = stage.GetInputBuffer();
  if (input.size() > in.size()) return std::nullopt;
  std::copy(input.begin(), input.end(), in.begin());
  stage.AddInputBytes(input.size());
  return stage.Process();
}

std::vector<int16_t> RunInPlace(AudioPostProcessor& stage, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes = Pcm16(samples);
  EXPECT_EQ(Feed(stage, std::vector<uint8_t>(bytes), bytes), bytes.size());
  return Samples16(bytes);
}

TEST(PostProcessorFactory, MakesEachKindForTheFormatsItTakes) {
  const AudioFormatRecord six{6, 48000, 16, 1536, kLayout5_1};
  EXPECT_FALSE(CreatePostProcessor(PostProcKind(1), kStereo16, kStereo16));
  EXPECT_FALSE(CreatePostProcessor(PostProcKind(5), kStereo16, kStereo16));
  EXPECT_FALSE(CreatePostProcessor(PostProcKind::kHeadphone, six, kStereo16));
  EXPECT_FALSE(CreatePostProcessor(PostProcKind::kHeadphone, kStereo16, {2, 48000, 24, 0, 3}));
  EXPECT_TRUE(dynamic_cast<KeltoHeadphone*>(
      CreatePostProcessor(PostProcKind::kHeadphone, kStereo16, kStereo16).get()));
  EXPECT_TRUE(dynamic_cast<PostProc_DRC*>(
      CreatePostProcessor(PostProcKind::kDynamicRange, six, six).get()));
  const auto remix = CreatePostProcessor(PostProcKind::kRemix, six, kStereo16);
  ASSERT_TRUE(dynamic_cast<PostProc_Remix*>(remix.get()));
  EXPECT_EQ(remix->GetInputSize(), 1536u * 12);

  struct Case {
    AudioFormatRecord input;
    size_t bytes;
  };
  for (const Case& c : {Case{{2, 48000, 16, 1536, 3}, 6144}, Case{{2, 48000, 24, 0, 3}, 144000},
                        Case{{2, 48000, 20, 100, 3}, 600}}) {
    EXPECT_EQ(PostProcessorBlockBytes(c.input), c.bytes) << c.input.bitsPerSample;
  }
}

TEST(PostProcessorFactory, RemixCandidatesOfStereo) {
  std::vector<AudioFormatRecord> formats;
  EnumeratePostProcessorFormats(PostProcKind::kRemix, {2, 48000, 24, 0, 3}, formats);
  EXPECT_EQ(formats, (std::vector<AudioFormatRecord>{{2, 48000, 20, 0, 3}, {2, 48000, 16, 0, 3}}));
  formats.clear();
  EnumeratePostProcessorFormats(PostProcKind::kHeadphone, {2, 48000, 24, 0, 3}, formats);
  EXPECT_TRUE(formats.empty());
}

TEST(KeltoHeadphone, LowersEachChannelAndAddsTheDelayedMono) {
  KeltoHeadphone stage(kStereo16, kStereo16);
  EXPECT_EQ(RunInPlace(stage, {1000, -1000}), (std::vector<int16_t>{875, -875}));

  // A constant frame: seven eighths alone until its echo, 100 + 100, comes back 3008 frames on.
  // The history carries from block to block.
  stage.Reset();
  constexpr size_t kFrames = 4000;
  std::vector<int16_t> out;
  for (size_t done = 0; done < kFrames; done += 500) {
    const std::vector<int16_t> block = RunInPlace(stage, std::vector<int16_t>(1000, 3200));
    out.insert(out.end(), block.begin(), block.end());
  }
  for (size_t f = 0; f < kFrames; ++f) {
    const int16_t expected = f < KeltoHeadphone::kDelayFrames ? 2800 : 3000;
    ASSERT_EQ(out[2 * f], expected) << f;
    ASSERT_EQ(out[2 * f + 1], expected) << f;
  }
  // Reset forgets the echo.
  stage.Reset();
  EXPECT_EQ(RunInPlace(stage, std::vector<int16_t>(2 * 3100, 3200)).back(), 3000);
  stage.Reset();
  const std::vector<int16_t> again = RunInPlace(stage, std::vector<int16_t>(2 * 3008, 3200));
  EXPECT_EQ(again.back(), 2800);
}

TEST(KeltoHeadphone, RefusesNothingPendingAndOtherFormats) {
  KeltoHeadphone stage(kStereo16, kStereo16);
  std::vector<uint8_t> out(16);
  EXPECT_EQ(Feed(stage, {}, out), std::nullopt);
  stage.SetOutputBuffer({});
  stage.AddInputBytes(4);
  EXPECT_EQ(stage.Process(), std::nullopt);
  KeltoHeadphone wide({2, 48000, 24, 0, 3}, kStereo16);
  EXPECT_EQ(Feed(wide, std::vector<uint8_t>(6), out), std::nullopt);
}

TEST(DynamicRange, CurvesGiveTheirStatedGains) {
  struct Case {
    DrcMode mode;
    double level, gain;
  };
  const Case cases[] = {
      {DrcMode::kOff, -100, 0},         {DrcMode::kOff, -3, 0},
      {DrcMode::kRaiseQuiet, -168, 12}, {DrcMode::kRaiseQuiet, -55, 12},
      {DrcMode::kRaiseQuiet, -43, 6},   {DrcMode::kRaiseQuiet, -10, 0},
      {DrcMode::kLowerLoud, -30, 0},    {DrcMode::kLowerLoud, -21, -5},
      {DrcMode::kLowerLoud, -8, -17.5}, {DrcMode::kBoth, -43, 6},
      {DrcMode::kBoth, -28, 0},         {DrcMode::kBoth, -16, -10},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(DrcTargetGain(c.mode, c.level), c.gain) << int(c.mode) << " " << c.level;
  }
  // The approximations are exact at the octaves; full scale is -3, silence -168.
  EXPECT_DOUBLE_EQ(DrcLog2(1024), 10.0);
  EXPECT_NEAR(DrcLog2(3), std::log2(3), 0.01);
  EXPECT_DOUBLE_EQ(DrcExp2(-2), 0.25);
  EXPECT_NEAR(DrcExp2(2.5), std::exp2(2.5), 0.01);
  EXPECT_DOUBLE_EQ(DrcLevel(int64_t{1} << 31), -3);
  EXPECT_DOUBLE_EQ(DrcLevel(0), -168);
  EXPECT_NEAR(DrcTargetGain(DrcMode::kLowerLoud, DrcLevel(int64_t{0x7FFF} << 16)), -22.19, 0.01);
}

TEST(DynamicRange, AsMadeItPassesEveryBlock) {
  const auto stage = CreatePostProcessor(PostProcKind::kDynamicRange, kStereo16, kStereo16);
  const std::vector<int16_t> block = Sines(500, 2, 48000, 32767);
  EXPECT_EQ(RunInPlace(*stage, block), block);
}

TEST(DynamicRange, LoudBlocksAreLoweredAndQuietOnesRaisedWithinRange) {
  PostProc_DRC lower(kStereo16, kStereo16, 6144, DrcMode::kLowerLoud);
  const std::vector<int16_t> loud = RunInPlace(lower, std::vector<int16_t>(64, 0x7FFF));
  // About -22 units: 2^(-22.19 / 3) of full scale, the held gain having moved most of the way.
  EXPECT_NEAR(lower.HeldGain(), -22.19, 0.5);
  EXPECT_NEAR(loud[0], 32767 * std::exp2(lower.HeldGain() / 3), 40);

  PostProc_DRC raise(kStereo16, kStereo16, 6144, DrcMode::kRaiseQuiet);
  RunInPlace(raise, std::vector<int16_t>(64, 0));
  EXPECT_NEAR(raise.HeldGain(), 12, 0.5);
  // A loud block right after quiet ones still carries some of the raise: it saturates.
  const std::vector<int16_t> after = RunInPlace(raise, {32767, -32768, 1000, -1000});
  EXPECT_GT(raise.HeldGain(), 0);
  EXPECT_EQ(after[0], 32767);
  EXPECT_EQ(after[1], -32768);
  EXPECT_GT(after[2], 1000);
  EXPECT_LT(after[3], -1000);

  // A negative sample does not raise a 24-bit block's peak; a gain within half a unit is taken.
  PostProc_DRC wide({2, 48000, 24, 0, 3}, {2, 48000, 24, 0, 3}, 6144, DrcMode::kRaiseQuiet);
  std::vector<uint8_t> block = {0x10, 0, 0, 0, 0, 0x80};
  ASSERT_TRUE(Feed(wide, std::vector<uint8_t>(block), block));
  const double held = wide.HeldGain();
  block = {0x10, 0, 0, 0, 0, 0};
  ASSERT_TRUE(Feed(wide, std::vector<uint8_t>(block), block));
  EXPECT_DOUBLE_EQ(wide.HeldGain(), 12);
  EXPECT_NEAR(held, 12, 0.5);

  // 20 bits left-justified in three bytes: the alignment for the low bits would carry a loud peak
  // past 31 bits; it counts as full scale, so the block is lowered as a full-scale one is.
  PostProc_DRC twenty({2, 48000, 20, 0, 3}, {2, 48000, 20, 0, 3}, 6144, DrcMode::kLowerLoud);
  block = {0xF0, 0xFF, 0x7F, 0, 0, 0};
  ASSERT_TRUE(Feed(twenty, std::vector<uint8_t>(block), block));
  EXPECT_NEAR(twenty.HeldGain(), -22.19, 0.5);
}

TEST(Remix, BlockLengthsFollowTheRates) {
  struct Case {
    AudioFormatRecord in, out;
    size_t frames, produced_frames;
  };
  const Case cases[] = {
      {{6, 48000, 16, 1536, kLayout5_1}, kStereo16, 1536, 1536},
      // The last output frame of the block lies between the last input frame and the next one,
      // which has not yet arrived: it waits for the next block.
      {{6, 48000, 16, 1536, kLayout5_1}, {2, 96000, 16, 0, 3}, 1536, 3071},
      {{2, 44100, 16, 1152, 3}, kStereo16, 1152, 1253},
      {{2, 48000, 24, 1536, 3}, kStereo16, 1536, 1536},
  };
  for (const Case& c : cases) {
    const auto stage = CreatePostProcessor(PostProcKind::kRemix, c.in, c.out);
    std::vector<uint8_t> out(c.out.FrameBytes() * 4000);
    const std::vector<uint8_t> input(c.frames * c.in.FrameBytes(), 1);
    EXPECT_EQ(Feed(*stage, input, out), c.produced_frames * c.out.FrameBytes()) << c.out.sampleRate;
    EXPECT_EQ(Feed(*stage, {}, out), 0u);
  }
}

TEST(Remix, DownMixesWidensAndNeverWritesPastTheOutput) {
  const auto stage = CreatePostProcessor(PostProcKind::kRemix, {6, 48000, 16, 8, kLayout5_1},
                                         {2, 48000, 24, 0, 3});
  // FL FR FC LFE BL BR: the centre and the backs join the fronts at a third each.
  const std::vector<uint8_t> frame = Pcm16({3000, -3000, 300, 30000, 30, -30});
  std::vector<uint8_t> out(6 + 5);  // one frame and a bit
  ASSERT_EQ(Feed(*stage, frame, out), 6u);
  // Each contribution is the sample times 21845 / 2^16, widened by 8 bits and rounded down.
  auto third = [](int s) { return static_cast<int32_t>(std::floor(s * 21845 / 256.0)); };
  EXPECT_EQ(LoadSample<3>(&out[0]), third(3000) + third(300) + third(30));
  EXPECT_EQ(LoadSample<3>(&out[3]), third(-3000) + third(300) + third(-30));
  EXPECT_EQ(out[6], 0);

  // A block longer than the output keeps to the output's whole frames.
  std::vector<uint8_t> block;
  for (int i = 0; i < 4; ++i) block.insert(block.end(), frame.begin(), frame.end());
  std::vector<uint8_t> small(6 * 2 + 4, 0xEE);
  EXPECT_EQ(Feed(*stage, block, Bytes(small).first(6 * 2 + 3)), 12u);
  EXPECT_EQ(small[12], 0xEE);
  // Input past the stage's own buffer is dropped whole.
  stage->SetOutputBuffer(out);
  stage->AddInputBytes(stage->GetInputSize() + 12);
  EXPECT_EQ(stage->Process(), 0u);
}

// Formats that no stream has, and blocks of any length, neither crash a remix stage nor let it
// write past the output it is given (the sanitizers watch the bounds).
TEST(Remix, OddFormatsAndLengthsStayWithinTheirBuffers) {
  std::mt19937 random(5);
  const uint32_t rates[] = {0, 1, 8000, 44100, 48000, 192000, 1u << 24, (1u << 24) + 1, 0xFFFFFFFF};
  const uint32_t widths[] = {0, 4, 8, 12, 16, 20, 24, 32, 40, 0xFFFFFFFF};
  const uint32_t masks[] = {0,          kLayoutMono, kLayoutStereo, kLayout5_1,
                            kLayout7_1, 0x3FFFF,     0xFFFFFFFF,    0x80000000};
  const uint32_t blocks[] = {0, 1, 40, 1536, 0xFFFFFFFF};
  auto pick = [&](const auto& values) { return values[random() % std::size(values)]; };
  for (int i = 0; i < 400; ++i) {
    const uint32_t in_mask = pick(masks), out_mask = pick(masks);
    const AudioFormatRecord in{ChannelMaskBitCount(in_mask) + uint32_t(random() % 2), pick(rates),
                               pick(widths), pick(blocks), in_mask};
    const AudioFormatRecord out{ChannelMaskBitCount(out_mask), pick(rates), pick(widths), 0,
                                out_mask};
    const auto stage = CreatePostProcessor(PostProcKind::kRemix, in, out);
    if (!stage) {
      EXPECT_GT(PostProcessorBlockBytes(in), size_t{64} << 20);
      continue;
    }
    for (int b = 0; b < 6; ++b) {
      std::vector<uint8_t> output(random() % 5000);
      stage->SetOutputBuffer(output);
      const Bytes input = stage->GetInputBuffer();
      const size_t length = std::min<size_t>(input.size(), random() % 20000);
      for (size_t k = 0; k < length; ++k) input[k] = static_cast<uint8_t>(random());
      stage->AddInputBytes(length);
      const std::optional<size_t> produced = stage->Process();
      ASSERT_TRUE(produced);
      EXPECT_LE(*produced, output.size());
    }
  }
}

}  // namespace
}  // namespace kelto
