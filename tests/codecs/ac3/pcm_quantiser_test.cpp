#include "codecs/ac3/pcm_quantiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace kelto {
namespace {

// Every value that rounds on a tie (k − 0.5 before the offset) for the given scale, and its two
// neighbours; at 16 bits all of them, wider only a stride of them with those at the edges.
std::vector<double> Ties(double multiplier, double top) {
  const auto last = static_cast<int64_t>(top) + 2;
  const int64_t stride = top > 32768 ? 97 : 1;
  std::vector<double> values;
  auto add = [&](int64_t k) {
    const double tie = (double(k) - 0.5) / multiplier;
    values.insert(values.end(),
                  {tie, std::nextafter(tie, -INFINITY), std::nextafter(tie, INFINITY)});
  };
  for (int64_t k = -last; k <= last; k += stride) add(k);
  for (int64_t k :
       {-last + 1, -last + 2, last - 1, last - 2, int64_t{-1}, int64_t{0}, int64_t{1}}) {
    add(k);
  }
  return values;
}

std::vector<double> Inputs(double multiplier, double top) {
  std::vector<double> values = Ties(multiplier, top);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double edges[] = {std::nan(""), kInf,         -kInf,         0.0,   -0.0,   1.0,
                          -1.0,         1.0000001,    -1.0000001,    1e300, -1e300, 4.9e-324,
                          -4.9e-324,    2147483648.0, -2147483649.0, 0.5,   -0.5};
  values.insert(values.end(), std::begin(edges), std::end(edges));
  std::mt19937 random(7);
  std::uniform_real_distribution<double> around(-1.2, 1.2);
  for (int i = 0; i < 4096; ++i) values.push_back(around(random));
  return values;
}

// The inputs in the sample type; for single precision each value rounded to its nearest float,
// with the floats on either side of it (those beside a tie are where a conversion done in single
// precision would round the wrong way), and the extremes of single precision.
template <class Sample>
std::vector<Sample> InputsAs(double multiplier, double top) {
  const std::vector<double> values = Inputs(multiplier, top);
  std::vector<Sample> in(values.begin(), values.end());
  if constexpr (std::is_same_v<Sample, float>) {
    const size_t rounded = in.size();
    for (size_t i = 0; i < rounded; ++i) {
      in.push_back(std::nextafter(in[i], -INFINITY));
      in.push_back(std::nextafter(in[i], INFINITY));
    }
    using Limits = std::numeric_limits<float>;
    for (float edge : {Limits::max(), Limits::denorm_min(), Limits::min()}) {
      in.insert(in.end(), {edge, -edge});
    }
  }
  return in;
}

template <class Sample>
void ExpectSameAsScalar(QuantiseFunction<Sample> wide, const char* name) {
  struct Case {
    int bits;
    double gain;
  };
  // Gains that are powers of two and others, among them one that scales below one at 16 bits.
  for (const Case c :
       {Case{16, 1.0}, Case{16, 0.5}, Case{16, 0.70710678118654752}, Case{16, 2.0},
        Case{16, 0x1p-20}, Case{20, 1.0}, Case{24, 1.0}, Case{24, 0.3}, Case{24, 8.0}}) {
    const double top = double(1 << (c.bits - 1));
    const double multiplier = c.gain * top;
    const std::vector<Sample> in = InputsAs<Sample>(multiplier, top);
    // Every length up to a few steps, and the whole list from an odd start, so that the tails and
    // unaligned blocks are taken too.
    for (uint32_t offset : {0u, 1u}) {
      for (uint32_t count = 0; count + offset <= 40; ++count) {
        std::vector<int32_t> expected(count + 1, -7), got(count + 1, -7);
        QuantiseScalar(in.data() + offset, count, multiplier, top, expected.data());
        wide(in.data() + offset, count, multiplier, top, got.data());
        ASSERT_EQ(got, expected) << name << " count " << count << " offset " << offset;
      }
      const auto count = static_cast<uint32_t>(in.size() - offset);
      std::vector<int32_t> expected(count), got(count);
      QuantiseScalar(in.data() + offset, count, multiplier, top, expected.data());
      wide(in.data() + offset, count, multiplier, top, got.data());
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(got[i], expected[i])
            << name << " at " << c.bits << " bits, gain " << c.gain << ", x = " << in[offset + i];
      }
    }
  }
}

// A float is converted as the double of the same value: the library's own samples may be read in
// place of the doubles they widen to.
TEST(PcmQuantiser, FloatsConvertAsTheirDoubles) {
  for (const int bits : {16, 24}) {
    const double top = double(1 << (bits - 1));
    const std::vector<float> narrow = InputsAs<float>(0.8 * top, top);
    const std::vector<double> wide(narrow.begin(), narrow.end());
    const auto count = static_cast<uint32_t>(narrow.size());
    std::vector<int32_t> from_narrow(count), from_wide(count);
    QuantiseScalar(narrow.data(), count, 0.8 * top, top, from_narrow.data());
    QuantiseScalar(wide.data(), count, 0.8 * top, top, from_wide.data());
    EXPECT_EQ(from_narrow, from_wide) << bits << " bits";
  }
}

TEST(PcmQuantiser, RoundsHalfUpAndSaturates) {
  struct Case {
    double x;
    int32_t value;
  };
  const double top = 32768;
  for (const Case c :
       {Case{0.5 / top, 1}, Case{-0.5 / top, 0}, Case{-1.5 / top, -1}, Case{0.49 / top, 0},
        Case{1.0, 32767}, Case{-1.0, -32768}, Case{-1.0001, -32768}, Case{std::nan(""), -32768},
        Case{32767.4 / top, 32767}}) {
    int32_t value = 0;
    QuantiseScalar(&c.x, 1, top, top, &value);
    EXPECT_EQ(value, c.value) << c.x;
  }
}

#if defined(__SSE2__)
TEST(PcmQuantiser, Sse2GivesTheScalarResult) {
  ExpectSameAsScalar<double>(QuantiseSse2, "SSE2");
  ExpectSameAsScalar<float>(QuantiseSse2, "SSE2 from floats");
}
#endif

#if defined(__x86_64__) || defined(__i386__)
TEST(PcmQuantiser, Avx2GivesTheScalarResult) {
  if (!QuantiserHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  ExpectSameAsScalar<double>(QuantiseAvx2, "AVX2");
  ExpectSameAsScalar<float>(QuantiseAvx2, "AVX2 from floats");
}
#endif

}  // namespace
}  // namespace kelto
