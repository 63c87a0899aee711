// Once the longest block has been seen, streaming through the stages allocates nothing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "postproc/post_processor_factory.h"
#include "support/channel_mask.h"
#include "tests/support/allocation_count.h"

namespace kelto {
namespace {

// Builds each stage, runs one block of the longest size through it, then 300 blocks of random
// length and content, and expects the allocation count to stand still over those. The cases vary
// channel count, sample rate, sample size and kind of stage. Creation and the longest block come
// before the count is read, so what they allocate is left out.
TEST(SteadyStreaming, StagesAllocateNothingAfterTheLongestBlock) {
  struct Case {
    PostProcKind kind;
    AudioFormatRecord in, out;
  };
  const Case cases[] = {
      {PostProcKind::kRemix, {6, 48000, 16, 1536, kLayout5_1}, {2, 48000, 16, 0, kLayoutStereo}},
      {PostProcKind::kRemix, {2, 44100, 16, 1152, kLayoutStereo}, {2, 48000, 16, 0, kLayoutStereo}},
      {PostProcKind::kRemix, {8, 96000, 24, 160, kLayout7_1}, {6, 48000, 16, 0, kLayout5_1}},
      {PostProcKind::kHeadphone, {2, 48000, 16, 1536, 3}, {2, 48000, 16, 0, 3}},
      {PostProcKind::kDynamicRange, {2, 48000, 16, 1536, 3}, {2, 48000, 16, 0, 3}},
  };
  std::mt19937 random(3);
  for (const Case& c : cases) {
    const size_t at_start = testing::AllocationCount();
    const auto stage = CreatePostProcessor(c.kind, c.in, c.out);
    ASSERT_TRUE(stage);
    ASSERT_GT(testing::AllocationCount(), at_start);  // the count sees the stage's own allocations
    // Room for four output frames to each input frame, ample where the rate rises: 1152 frames at
    // 44100 Hz make about 1254 at 48000.
    std::vector<uint8_t> out(c.out.FrameBytes() * c.in.samplesPerBlock * 4);
    stage->SetOutputBuffer(out);
    auto block = [&](size_t frames) {
      const Bytes in = stage->GetInputBuffer();
      for (size_t i = 0; i < frames * c.in.FrameBytes(); ++i)
        in[i] = static_cast<uint8_t>(random());
      stage->AddInputBytes(frames * c.in.FrameBytes());
      ASSERT_TRUE(stage->Process());
    };
    block(c.in.samplesPerBlock);
    const size_t before = testing::AllocationCount();
    // Lengths run from 1 to samplesPerBlock, so none is longer than the block already seen.
    for (int i = 0; i < 300; ++i) block(1 + random() % c.in.samplesPerBlock);
    EXPECT_EQ(testing::AllocationCount() - before, 0u)
        << c.in.channels << " at " << c.in.sampleRate;
  }
}

}  // namespace
}  // namespace kelto
