/*
 * Checks the mixer's sample arithmetic at three levels: one interpolated sample added into PCM
 * bytes, whole runs added into integer accumulators, and accumulators turned into PCM and back.
 * Hand-computed bytes fix what a single Mix call gives, and that call is then the reference for
 * the block forms. A block run starts from zeroed accumulators, goes through Accumulate or
 * AccumulateResampled, and reaches PCM through StoreMixedSamples, which saturates where Mix wraps.
 * MixAccumulatorBytes decides by output width which accumulator type the memory must have.
 */
#include "postproc/mixer/mix_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "postproc/mixer/mix_kernel_family.h"
#include "support/audio_format.h"

namespace kelto {
namespace {

// Each ordered pair of these has a kernel, so the nested loops below cover 25 of them.
constexpr std::array<uint32_t, 5> kWidths = {8, 16, 20, 24, 32};

// Bytes stand in memory order, low byte first: B({0x34, 0x12}) is the 16-bit sample 0x1234.
std::vector<uint8_t> B(std::initializer_list<uint8_t> b) { return b; }

TEST(MixKernel, AddsTheInterpolatedScaledSample) {
  // phase / period is the position between previous and current, and gain is a fixed-point factor
  // with 0x10000 as unity. Samples 1 and 4 at 24000 / 48000 give 2.5, stored as 2.
  struct Case {
    uint32_t in_bits, out_bits;
    std::vector<uint8_t> previous, current;
    int32_t phase, period, gain;
    std::vector<uint8_t> destination, expected;
  };
  const Case cases[] = {
      // 16 to 16: phase 0 takes the previous sample; half way the average, truncated toward 0.
      {16, 16, B({0x34, 0x12}), B({0x00, 0x20}), 0, 48000, 0x10000, B({0, 0}), B({0x34, 0x12})},
      {16, 16, B({0x01, 0x00}), B({0x04, 0x00}), 24000, 48000, 0x10000, B({0, 0}), B({0x02, 0x00})},
      {16, 16, B({0xFF, 0xFF}), B({0xFC, 0xFF}), 24000, 48000, 0x10000, B({0, 0}),
       B({0xFD, 0xFF})},  // -1 and -4: the average -2.5 narrows toward minus infinity
      // Widening and narrowing.
      {16, 24, B({0x34, 0x12}), B({0, 0}), 0, 1, 0x10000, B({0, 0, 0}), B({0x00, 0x34, 0x12})},
      {24, 16, B({0x56, 0x34, 0x12}), B({0, 0, 0}), 0, 1, 0x10000, B({0, 0}), B({0x34, 0x12})},
      {16, 32, B({0x34, 0x12}), B({0, 0}), 0, 1, 0x10000, B({0, 0, 0, 0}), B({0, 0, 0x34, 0x12})},
      {8, 16, B({0xC0}), B({0x80}), 0, 1, 0x10000, B({0, 0}), B({0x00, 0x40})},
      // Gain: a half halves, 0 adds nothing.
      {16, 16, B({0x00, 0x40}), B({0, 0}), 0, 1, 0x8000, B({0, 0}), B({0x00, 0x20})},
      {16, 16, B({0x00, 0x40}), B({0, 0}), 0, 1, 0, B({0x11, 0x11}), B({0x11, 0x11})},
      // Offset binary output: silence stays 0x80.
      {16, 8, B({0x00, 0x40}), B({0, 0}), 0, 1, 0x10000, B({0x80}), B({0xC0})},
      {16, 8, B({0x00, 0x00}), B({0, 0}), 0, 1, 0x10000, B({0x80}), B({0x80})},
      // A lone kernel wraps: 0x7000 into 0x7000 comes out negative.
      {16, 16, B({0x00, 0x70}), B({0, 0}), 0, 1, 0x10000, B({0x00, 0x70}), B({0x00, 0xE0})},
      // 3-byte carries pass from the low byte into the upper two.
      {24, 24, B({0x01, 0x00, 0x00}), B({0, 0, 0}), 0, 1, 0x10000, B({0xFF, 0x00, 0x00}),
       B({0x00, 0x01, 0x00})},
  };
  for (const Case& c : cases) {
    auto kernel = CreateMixKernel(c.in_bits, c.out_bits);
    ASSERT_TRUE(kernel);
    // Mix adds to what the destination already holds, so it works on a copy and the case's
    // starting bytes count towards the result.
    std::vector<uint8_t> destination = c.destination;
    kernel->Mix(c.previous.data(), c.current.data(), c.phase, c.period, destination.data(), c.gain);
    EXPECT_EQ(destination, c.expected) << c.in_bits << " to " << c.out_bits;
  }
}

TEST(MixKernel, FactoryMakesExactlyTheKnownWidths) {
  const auto made = CreateMixKernel(16, 24);
  EXPECT_TRUE(dynamic_cast<const MixSingleChannelSample_16_24*>(made.get()));
  const auto other = CreateMixKernel(20, 8);
  EXPECT_TRUE(dynamic_cast<const MixSingleChannelSample_20_8*>(other.get()));
  for (uint32_t in : kWidths) {
    for (uint32_t out : kWidths) EXPECT_TRUE(CreateMixKernel(in, out)) << in << " " << out;
  }
  // A width outside the table on either side gives an empty pointer, so callers must test the
  // result before using it.
  EXPECT_FALSE(CreateMixKernel(12, 16));
  EXPECT_FALSE(CreateMixKernel(16, 0));
}

// The block forms must give what one call of Mix per sample gives, resampled or not, whenever the
// sum does not leave the output's range. The run reads one channel of three and adds into one of
// two, as a route does; the gains are one below unity, unity itself and a negative one, which the
// narrow inputs take by different arithmetic.
TEST(MixKernel, BlockFormsEqualThePerSampleKernel) {
  constexpr size_t kInputChannels = 3;
  constexpr size_t kOutputChannels = 2;
  std::mt19937 random(7);
  for (uint32_t in_bits : kWidths) {
    for (uint32_t out_bits : kWidths) {
      const auto kernel = CreateMixKernel(in_bits, out_bits);
      const size_t in_bytes = BytesPerSample(in_bits);
      const size_t in_stride = kInputChannels * in_bytes;
      const size_t out_bytes = BytesPerSample(out_bits);
      // 8-bit output is offset binary, so a zero sum is the byte 0x80. The reference has to start
      // there to match an accumulator that starts at 0.
      const uint8_t silence = out_bits == 8 ? 0x80 : 0;
      constexpr size_t kInputs = 300;
      std::vector<uint8_t> input(kInputs * in_stride);
      for (uint8_t& b : input) b = static_cast<uint8_t>(random());
      const int32_t below_unity = static_cast<int32_t>(random() % kUnityGain);

      // No gain is above unity in magnitude and each output sample receives one contribution, so
      // the wrapping reference and the saturating store can agree even on full-scale random input.
      for (int32_t gain : {below_unity, kUnityGain, -0x8000}) {
        for (ResampleStep step :
             {ResampleStep{0, 48000, 48000}, ResampleStep{0, 44100, 48000},
              ResampleStep{17, 96000, 44100}, ResampleStep{300, 48000, 96000}}) {
          // Two input frames are kept back because each output also reads the frame after its
          // position. With step equal to period this gives 298 frames, the last one reading inputs
          // 297 and 298 of 0 to 299.
          const size_t frames = (kInputs - 2) * size_t(step.period) / step.step;
          std::vector<uint8_t> expected(frames * out_bytes, silence);
          int32_t phase = step.phase;
          size_t j = 0;
          for (size_t m = 0; m < frames; ++m) {
            kernel->Mix(&input[j * in_stride], &input[(j + 1) * in_stride], phase, step.period,
                        &expected[m * out_bytes], gain);
            // Carries whole periods of the phase into the input index. From phase 17, a step of
            // 96000 over a period of 44100 gives 96017, then 51917, then 7817, so j moves on by
            // two.
            for (phase += step.step; phase >= step.period; phase -= step.period) ++j;
          }

          std::vector<int32_t> acc32(frames * kOutputChannels);
          std::vector<int64_t> acc64(frames * kOutputChannels);
          const bool wide = MixAccumulatorBytes(out_bits) == 8;
          void* acc = wide ? static_cast<void*>(acc64.data()) : static_cast<void*>(acc32.data());
          // The input stride is in bytes, but the output stride is in accumulator elements.
          const MixRun run{input.data(), in_stride, acc, kOutputChannels, frames, gain};
          // Accumulate takes no step, so it fits only when every output frame falls exactly on an
          // input frame.
          if (step.step == step.period && step.phase == 0) {
            kernel->Accumulate(run);
          } else {
            kernel->AccumulateResampled(run, step);
          }
          std::vector<uint8_t> mixed(frames * kOutputChannels * out_bytes);
          StoreMixedSamples(out_bits, acc, mixed);
          std::vector<uint8_t> routed(frames * out_bytes);
          // The reference holds one channel, so channel 0 is picked out of the stored pairs.
          // Channel 1 has no route and must still be 0, which shows that the run kept to its
          // stride.
          for (size_t m = 0; m < frames; ++m) {
            std::copy_n(&mixed[m * kOutputChannels * out_bytes], out_bytes, &routed[m * out_bytes]);
            const size_t other = m * kOutputChannels + 1;
            EXPECT_EQ(wide ? acc64[other] : acc32[other], 0) << "the other channel at " << m;
          }
          EXPECT_EQ(routed, expected)
              << in_bits << " to " << out_bits << " at " << step.step << " gain " << gain;
        }
      }
    }
  }
}

TEST(MixKernel, StoringSaturatesAtTheOutputWidth) {
  struct Case {
    uint32_t bits;
    int64_t sum;
    std::vector<uint8_t> expected;
  };
  for (const Case& c : {Case{16, -32769, B({0x00, 0x80})}, Case{16, 40000, B({0xFF, 0x7F})},
                        Case{24, 1 << 23, B({0xFF, 0xFF, 0x7F})},
                        Case{32, int64_t{1} << 40, B({0xFF, 0xFF, 0xFF, 0x7F})},
                        Case{8, -200, B({0x00})}, Case{8, 5, B({0x85})}}) {
    const bool wide = MixAccumulatorBytes(c.bits) == 8;
    int64_t sum64 = c.sum;
    // 2^40 becomes 0 here, so the 32-bit case can saturate as expected only through the 64-bit
    // accumulator.
    int32_t sum32 = static_cast<int32_t>(c.sum);
    void* sum = wide ? static_cast<void*>(&sum64) : static_cast<void*>(&sum32);
    std::vector<uint8_t> out(c.expected.size());
    StoreMixedSamples(c.bits, sum, out);
    EXPECT_EQ(out, c.expected) << c.bits << " " << c.sum;
    // Both sums are cleared so that the check below sees only what loading puts back.
    sum64 = sum32 = 0;
    LoadMixedSamples(c.bits, out, sum);
    // The limit follows from the stored bytes: one byte gives 128, so -200 was stored as -128 and
    // loads as -128, while 5 comes back unchanged.
    const int64_t limit = int64_t{1} << (8 * out.size() - 1);
    EXPECT_EQ(wide ? sum64 : sum32, std::clamp<int64_t>(c.sum, -limit, limit - 1));
  }
}

}  // namespace
}  // namespace kelto
