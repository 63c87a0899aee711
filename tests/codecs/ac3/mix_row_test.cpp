#include "codecs/libav/mix_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kelto {
namespace {

// Five channels of samples from full scale down to the smallest, with zeros of both signs and the
// values that are not numbers; every sample compares bit for bit, so a zero that lost its sign
// counts as a difference.
std::vector<std::vector<float>> Channels(uint32_t count) {
  using Limits = std::numeric_limits<float>;
  const float edges[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -1.0f,
                         Limits::denorm_min(),
                         Limits::max(),
                         Limits::infinity(),
                         -Limits::infinity(),
                         std::nanf("")};
  std::mt19937 random(11);
  std::uniform_real_distribution<float> around(-1.1f, 1.1f);
  std::vector<std::vector<float>> channels(5);
  for (uint32_t c = 0; c < channels.size(); ++c) {
    for (uint32_t i = 0; i < count; ++i) {
      const bool edge = (i * 7 + c * 3) % 11 == 0;
      channels[c].push_back(edge ? edges[(i + c) % std::size(edges)] : around(random));
    }
  }
  return channels;
}

void ExpectSameAsScalar(MixRowFunction wide, const char* name) {
  constexpr uint32_t kLongest = 1536;
  const std::vector<std::vector<float>> channels = Channels(kLongest + 1);
  const double gains[] = {1.0, 0.70710678118654752, -0.70710678118654752, 0.5946035575013605,
                          0.2928932188134524};
  for (uint32_t terms = 0; terms <= 5; ++terms) {
    for (uint32_t offset : {0u, 1u}) {
      std::vector<MixTerm> row;
      for (uint32_t t = 0; t < terms; ++t) row.push_back({channels[t].data() + offset, gains[t]});
      for (uint32_t count : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 9u, 255u, 256u, kLongest}) {
        std::vector<double> expected(count + 1, -7.0), got(count + 1, -7.0);
        MixRowScalar(row.data(), terms, count, expected.data());
        wide(row.data(), terms, count, got.data());
        ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0)
            << name << ": " << terms << " terms, " << count << " samples from " << offset;
      }
    }
  }
}

// A row is its terms' products added to zero in order, so that it is the same whatever the
// width: a lone term of unity gain gives each sample as it stands but for the sign of a zero.
TEST(MixRow, AddsTheProductsToZeroInOrder) {
  const float left[] = {0.25f, -0.0f, 1.0f}, centre[] = {0.5f, -0.0f, -1.0f};
  const MixTerm terms[] = {{left, 1.0}, {centre, 0.5}};
  double out[3];
  MixRowScalar(terms, 1, 3, out);
  EXPECT_EQ(out[0], 0.25);
  EXPECT_FALSE(std::signbit(out[1]));
  MixRowScalar(terms, 2, 3, out);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[2], 0.5);
  MixRowScalar(terms, 0, 3, out);
  EXPECT_EQ(out[2], 0.0);
}

#if defined(__SSE2__)
TEST(MixRow, Sse2GivesTheScalarResult) { ExpectSameAsScalar(MixRowSse2, "SSE2"); }
#endif

#if defined(__x86_64__) || defined(__i386__)
TEST(MixRow, Avx2GivesTheScalarResult) {
  if (!MixRowHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  ExpectSameAsScalar(MixRowAvx2, "AVX2");
}
#endif

}  // namespace
}  // namespace kelto
