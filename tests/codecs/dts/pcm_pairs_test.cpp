/*
 * Checks the routines that turn two channels of float, 32-bit or 16-bit samples into interleaved
 * little-endian pairs at 16 or 24 bits. Hand-worked cases pin the scalar writers down first, and
 * these then serve as the reference that the SSE2 and AVX2 forms must match byte for byte. The
 * Inputs and Int32Inputs helpers build the samples, and the Written, WrittenInt32 and Mixed
 * helpers run one writer into a buffer that ends in guard bytes. Because the guard is part of what
 * the comparisons see, a writer that runs past its last pair fails as one that rounds wrongly
 * does.
 */
#include "codecs/libav/pcm_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kelto {
namespace {

constexpr uint8_t kGuard = 0xA5;
// An overrun of up to this many bytes still lands inside the buffer, where it shows up as a
// mismatch and not as a stray write to other memory.
constexpr size_t kGuardBytes = 32;

// Every value that lies on a tie (k + 0.5 after scaling) at 16 bits, a stride of them wider, with
// their neighbours and those at the edges; then the values that are not numbers or out of range.
std::vector<float> Inputs(uint32_t bits) {
  // Full scale as a power of two: 32768 at 16 bits, 8388608 at 24.
  const double top = double(1 << (bits - 1));
  // Going two steps past full scale puts ties on both sides of the point where saturation starts.
  const auto last = static_cast<int64_t>(top) + 2;
  // At 16 bits this gives 65541 ties. At 24 bits a stride of 1 would give about 16.8 million, and
  // 97 cuts that to about 173 thousand.
  const int64_t stride = bits > 16 ? 97 : 1;
  std::vector<float> values;
  auto add = [&](int64_t k) {
    // Dividing by a power of two loses nothing, and k + 0.5 fits a float's 24-bit significand
    // while k lies within the 24-bit sample range, so the scaled value is a true tie there.
    // Further out the float may be rounded, but those values saturate anyway.
    const auto tie = static_cast<float>((double(k) + 0.5) / top);
    values.insert(values.end(),
                  {tie, std::nextafter(tie, -INFINITY), std::nextafter(tie, INFINITY)});
  };
  for (int64_t k = -last; k <= last; k += stride) add(k);
  // At 24 bits the stride starts at -8388610 and its last stop is 8388607, so it steps over these
  // values next to the limits. They are added by hand, with the ties on either side of zero, -0.5
  // and 0.5.
  for (int64_t k : {-last + 1, -last + 2, last - 1, last - 2, int64_t{-1}, int64_t{0}}) add(k);
  // The largest floats overflow when scaled in single precision, and must still saturate.
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  const float edges[] = {std::nanf(""), kInf,   -kInf, 0.0f,   -0.0f,  1.0f,    -1.0f,
                         1.0000001f,    -1e-7f, 1e30f, -1e30f, 1e-45f, -1e-45f, 0.5f,
                         -0.5f,         kMax,   -kMax, 1e-38f, -1e-38f};
  values.insert(values.end(), std::begin(edges), std::end(edges));
  // The fixed seed keeps the noise the same from run to run, so a failure can be repeated.
  std::mt19937 random(3);
  // The range goes past ±1, so about one value in six has to saturate.
  std::uniform_real_distribution<float> around(-1.2f, 1.2f);
  for (int i = 0; i < 4096; ++i) values.push_back(around(random));
  return values;
}

// The pairs and the guard bytes after them.
std::vector<uint8_t> Written(FloatPairWriter write, const float* first, const float* second,
                             uint32_t count, uint32_t bits) {
  // Two samples of bits / 8 bytes a pair: 6 pairs at 16 bits take 24 bytes, and the guard follows
  // directly after them.
  std::vector<uint8_t> out(size_t{count} * 2 * (bits / 8) + kGuardBytes, kGuard);
  write(first, second, count, bits, out.data());
  return out;
}

// A failed ASSERT here returns from this helper only, so the calling test still goes on to its
// next check.
void ExpectSameAsScalar(FloatPairWriter wide, const char* name) {
  for (const uint32_t bits : {16u, 24u}) {
    const std::vector<float> in = Inputs(bits);
    // The second channel runs backwards through the same values, so that every lane meets them.
    const std::vector<float> reversed(in.rbegin(), in.rend());
    // Offset 1 moves the first channel on by one float while the second stays put, so the two
    // inputs differ in alignment and the writer cannot count on both being aligned.
    for (uint32_t offset : {0u, 1u}) {
      // Short counts, from zero up, reach the leftover pairs that do not fill a whole vector step,
      // at each remainder.
      for (uint32_t count = 0; count + offset <= 40; ++count) {
        const auto expected =
            Written(WriteFloatPairsScalar, in.data() + offset, reversed.data(), count, bits);
        ASSERT_EQ(Written(wide, in.data() + offset, reversed.data(), count, bits), expected)
            << name << " count " << count << " offset " << offset << " at " << bits << " bits";
      }
      // The offset comes off the count so that the first channel ends exactly at the end of its
      // values.
      const auto count = static_cast<uint32_t>(in.size() - offset);
      const auto expected =
          Written(WriteFloatPairsScalar, in.data() + offset, reversed.data(), count, bits);
      const auto got = Written(wide, in.data() + offset, reversed.data(), count, bits);
      const size_t width = bits / 8;
      // Comparing byte by byte lets a failure name one place in a very long output. At 16 bits a
      // pair is 4 bytes, so byte 9 belongs to pair 2; a pair number of count or more lies in the
      // guard.
      for (size_t at = 0; at < got.size(); ++at) {
        const size_t pair = at / (2 * width);
        ASSERT_EQ(got[at], expected[at])
            << name << " at " << bits << " bits, byte " << at << ", pair " << pair
            << (pair < count ? "" : " (past the end)");
      }
    }
  }
}

TEST(PcmPairs, RoundHalfToEvenSaturateAndStayWithinTheirPairs) {
  const float first[] = {0.5f / 32768, 1.5f / 32768, -0.5f / 32768, 1.0f, -1.0f, std::nanf("")};
  const float second[] = {2.5f / 32768, -1.5f / 32768, 32766.5f / 32768, -2.0f, 0.25f, 0.0f};
  // Listed as first, second, first, second. Ties go to the even neighbour: 0.5 gives 0, 1.5 and
  // 2.5 both give 2, and 32766.5 gives 32766. Full scale 1.0 would be 32768 and is held at 32767.
  // A NaN comes out as -32768, not as zero, and the wide forms have to agree.
  const std::vector<int16_t> expected = {0,     2,      2,      -2,   0,      32766,
                                         32767, -32768, -32768, 8192, -32768, 0};
  std::vector<uint8_t> out = Written(WriteFloatPairsScalar, first, second, 6, 16);
  std::vector<int16_t> got(expected.size());
  std::memcpy(got.data(), out.data(), got.size() * 2);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(out.back(), kGuard);

  // 0.5 × 8388608 is 0x400000, stored low byte first as 00 00 40; -0.25 gives -0x200000, whose low
  // 24 bits are 0xE00000.
  const float half = 0.5f, quarter = -0.25f;
  out = Written(WriteFloatPairsScalar, &half, &quarter, 1, 24);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 7),
            (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x00, 0x00, 0xE0, kGuard}));
}

// 32-bit samples: the edges of the range and of each byte, and noise.
std::vector<int32_t> Int32Inputs() {
  // The values around 0x7FFF8000 matter to the 16-bit form, which also takes this input: adding
  // half a step, 0x8000, to 0x7FFF7FFF still fits 32 bits, but to 0x7FFF8000 it does not, and the
  // result must saturate.
  std::vector<int32_t> values = {INT32_MIN,   INT32_MAX,  -1,          0,          1,
                                 255,         256,        -256,        -257,       0x7FFFFF00,
                                 -0x7FFFFF00, 0x00800000, -0x00800000, 0x7FFF7FFF, 0x7FFF8000,
                                 0x7FFE8000,  0x7FFE7FFF, 0x8000,      0x7FFF,     -0x8000,
                                 -0x8001,     -0x7FFF,    0x18000,     -0x18000};
  std::mt19937 random(5);
  for (int i = 0; i < 4096; ++i) values.push_back(static_cast<int32_t>(random()));
  return values;
}

std::vector<uint8_t> WrittenInt32(Int32PairWriter write, const int32_t* first,
                                  const int32_t* second, uint32_t count) {
  // This form has no bit depth to pass: a pair is two 24-bit samples, 6 bytes.
  std::vector<uint8_t> out(size_t{count} * 6 + kGuardBytes, kGuard);
  write(first, second, count, out.data());
  return out;
}

void ExpectInt32SameAsScalar(Int32PairWriter wide, const char* name) {
  const std::vector<int32_t> in = Int32Inputs();
  const std::vector<int32_t> reversed(in.rbegin(), in.rend());
  for (uint32_t offset : {0u, 1u}) {
    for (uint32_t count = 0; count + offset <= 40; ++count) {
      ASSERT_EQ(WrittenInt32(wide, in.data() + offset, reversed.data(), count),
                WrittenInt32(WriteInt32PairsScalar, in.data() + offset, reversed.data(), count))
          << name << " count " << count << " offset " << offset;
    }
    const auto count = static_cast<uint32_t>(in.size() - offset);
    ASSERT_EQ(WrittenInt32(wide, in.data() + offset, reversed.data(), count),
              WrittenInt32(WriteInt32PairsScalar, in.data() + offset, reversed.data(), count))
        << name << " offset " << offset;
  }
}

// The low byte is dropped, not rounded: 0x12345678 becomes 0x123456, and 0x000000FF becomes 0
// although it is nearly one whole 24-bit step.
TEST(PcmPairs, Int32SamplesKeepTheirTop24Bits) {
  const int32_t first[] = {0x12345678, INT32_MIN};
  const int32_t second[] = {-1, 0x000000FF};
  const std::vector<uint8_t> out = WrittenInt32(WriteInt32PairsScalar, first, second, 2);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 13),
            (std::vector<uint8_t>{0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x00,
                                  0x00, kGuard}));
}

std::vector<uint8_t> Mixed(FloatMixWriter write, const MixedSide& first, const MixedSide& second,
                           uint32_t count, uint32_t bits) {
  std::vector<uint8_t> out(size_t{count} * 2 * (bits / 8) + kGuardBytes, kGuard);
  write(first, second, count, bits, out.data());
  return out;
}

// Sides of none to four channels over the same values at other offsets, with the gains that the
// routing gives and others.
void ExpectMixSameAsScalar(FloatMixWriter wide, const char* name) {
  for (const uint32_t bits : {16u, 24u}) {
    const std::vector<float> in = Inputs(bits);
    const std::vector<float> reversed(in.rbegin(), in.rend());
    // The sides hold pointers into the given vector, so it must outlive them. Each further channel
    // starts 3 values later, which keeps the channels of one side from being equal.
    auto side = [&](std::initializer_list<double> gains, const std::vector<float>& values) {
      MixedSide mixed;
      for (double gain : gains) {
        mixed.channels[mixed.count] = values.data() + 3 * mixed.count;
        mixed.gains[mixed.count++] = gain;
      }
      return mixed;
    };
    const MixedSide sides[] = {side({}, in),
                               side({1.0}, in),
                               side({0.70710678118654752}, reversed),
                               side({1.0, 1.0}, reversed),
                               side({0.70710678118654752, 0.70710678118654752, 1.0}, in),
                               side({0.5, -0.25, 1.5, 0.70710678118654752}, reversed)};
    // A fourth channel starts 9 values in, so the longest count must stop at least 9 short of the
    // end; 12 leaves a little room.
    const auto longest = static_cast<uint32_t>(in.size() - 12);
    for (const MixedSide& first : sides) {
      for (const MixedSide& second : sides) {
        for (uint32_t count = 0; count <= 20; ++count) {
          ASSERT_EQ(Mixed(wide, first, second, count, bits),
                    Mixed(MixFloatPairsScalar, first, second, count, bits))
              << name << " " << first.count << " and " << second.count << " channels, count "
              << count << " at " << bits << " bits";
        }
        ASSERT_EQ(Mixed(wide, first, second, longest, bits),
                  Mixed(MixFloatPairsScalar, first, second, longest, bits))
            << name << " " << first.count << " and " << second.count << " channels at " << bits
            << " bits";
      }
    }
  }
}

// The library writes a plane whose sides are one channel at full gain, or nothing, as a mix: it
// must give what the plain copy and silence give.
TEST(PcmPairs, MixOfOneChannelIsThatChannelAndOfNoneSilence) {
  for (const uint32_t bits : {16u, 24u}) {
    const std::vector<float> in = Inputs(bits);
    const std::vector<float> reversed(in.rbegin(), in.rend());
    const auto count = static_cast<uint32_t>(in.size());
    // The side called none is left without channels, which the mixer must turn into zeros.
    MixedSide first, second, none;
    first.channels[0] = in.data();
    second.channels[0] = reversed.data();
    first.gains[0] = second.gains[0] = 1.0;
    first.count = second.count = 1;
    // The input holds NaNs, infinities and ties, so a gain of 1.0 must also leave their treatment
    // unchanged.
    EXPECT_EQ(Mixed(MixFloatPairsScalar, first, second, count, bits),
              Written(WriteFloatPairsScalar, in.data(), reversed.data(), count, bits));
    const std::vector<uint8_t> silent = Mixed(MixFloatPairsScalar, none, none, count, bits);
    EXPECT_TRUE(
        std::all_of(silent.begin(), silent.end() - kGuardBytes, [](uint8_t b) { return b == 0; }));
  }
  // Half of one channel and a quarter of another at 16 bits: 0.5 × 0.5 + 0.25 = half scale.
  const float half = 0.5f, quarter = 0.25f;
  MixedSide mix, none;
  mix.channels = {&half, &quarter};
  mix.gains = {0.5, 1.0};
  mix.count = 2;
  // Half scale is 0x4000, stored as 00 40; the empty second side gives the two zero bytes after
  // it.
  const std::vector<uint8_t> out = Mixed(MixFloatPairsScalar, mix, none, 1, 16);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5),
            (std::vector<uint8_t>{0x00, 0x40, 0x00, 0x00, kGuard}));
}

TEST(PcmPairs, IntegerSamplesAt16BitsAndWidened) {
  // 32-bit samples at 16 bits round half up and saturate.
  const int32_t first[] = {0x12348000, 0x12347FFF, 0x7FFF8000, INT32_MIN, -0x8000, -0x8001};
  const int32_t second[] = {-1, 0x10000, INT32_MAX, 0x8000, -0x18000, 0x7FFF};
  // Half up means adding 0x8000 and shifting down by 16 bits: 0x12348000 gives 0x1235, -0x8000
  // gives 0 and -0x18000, which is -1.5 steps, gives -1. The float writers differ here, taking
  // -1.5 to -2.
  const std::vector<int16_t> expected = {0x1235, 0, 0x1234, 1,       32767, 32767,
                                         -32768, 1, 0,      -0x0001, -1,    0};
  std::vector<uint8_t> out(sizeof expected[0] * expected.size() + kGuardBytes, kGuard);
  WriteInt32PairsAt16Scalar(first, second, 6, out.data());
  std::vector<int16_t> got(expected.size());
  std::memcpy(got.data(), out.data(), got.size() * 2);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(out[expected.size() * 2], kGuard);

  // 16-bit samples as they are, or times 256 at 24 bits.
  const int16_t a[] = {0x1234, INT16_MIN}, b[] = {-1, INT16_MAX};
  // Two pairs of 6 bytes and a single guard byte, so one comparison covers both the samples and
  // the end.
  std::vector<uint8_t> wide(12 + 1, kGuard);
  WriteInt16PairsScalar(a, b, 2, 24, wide.data());
  EXPECT_EQ(wide, (std::vector<uint8_t>{0x00, 0x34, 0x12, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00,
                                        0xFF, 0x7F, kGuard}));
}

#if defined(__SSE2__)
// The integer forms that SSE2 alone serves, at every count up to 40 and over the whole input.
TEST(PcmPairs, Sse2IntegerFormsGiveTheScalarResult) {
  const std::vector<int32_t> in32 = Int32Inputs();
  const std::vector<int32_t> reversed32(in32.rbegin(), in32.rend());
  std::vector<int16_t> in16 = {INT16_MIN, INT16_MAX, -1, 0, 1, 0x80, -0x80, 0x7F, -0x81};
  std::mt19937 random(7);
  for (int i = 0; i < 4096; ++i) in16.push_back(static_cast<int16_t>(random()));
  const std::vector<int16_t> reversed16(in16.rbegin(), in16.rend());
  auto counts = [](size_t size) {
    std::vector<uint32_t> list;
    for (uint32_t count = 0; count <= 40; ++count) list.push_back(count);
    list.push_back(static_cast<uint32_t>(size));
    return list;
  };
  for (uint32_t count : counts(in32.size())) {
    // The second buffer is copied before either writer runs, so both start out filled with the
    // guard value.
    std::vector<uint8_t> plain(size_t{count} * 4 + kGuardBytes, kGuard), wide = plain;
    WriteInt32PairsAt16Scalar(in32.data(), reversed32.data(), count, plain.data());
    WriteInt32PairsAt16Sse2(in32.data(), reversed32.data(), count, wide.data());
    ASSERT_EQ(wide, plain) << "32-bit samples at 16 bits, count " << count;
  }
  for (const uint32_t bits : {16u, 24u}) {
    for (uint32_t count : counts(in16.size())) {
      std::vector<uint8_t> plain(size_t{count} * 2 * (bits / 8) + kGuardBytes, kGuard);
      std::vector<uint8_t> wide = plain;
      WriteInt16PairsScalar(in16.data(), reversed16.data(), count, bits, plain.data());
      WriteInt16PairsSse2(in16.data(), reversed16.data(), count, bits, wide.data());
      ASSERT_EQ(wide, plain) << "16-bit samples at " << bits << " bits, count " << count;
    }
  }
}

TEST(PcmPairs, Sse2GivesTheScalarResult) {
  ExpectSameAsScalar(WriteFloatPairsSse2, "SSE2");
  ExpectMixSameAsScalar(MixFloatPairsSse2, "SSE2 mix");
  ExpectInt32SameAsScalar(WriteInt32PairsSse2, "SSE2, 32-bit samples");
}
#endif

#if defined(__x86_64__) || defined(__i386__)
TEST(PcmPairs, Avx2GivesTheScalarResult) {
  // The test is built for any x86 target, whatever the processor it runs on. This check has to
  // come before the calls, since an AVX2 instruction on a processor without it would end the whole
  // test program.
  if (!PairWriterHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  ExpectSameAsScalar(WriteFloatPairsAvx2, "AVX2");
  ExpectMixSameAsScalar(MixFloatPairsAvx2, "AVX2 mix");
  ExpectInt32SameAsScalar(WriteInt32PairsAvx2, "AVX2, 32-bit samples");
}
#endif

}  // namespace
}  // namespace kelto
