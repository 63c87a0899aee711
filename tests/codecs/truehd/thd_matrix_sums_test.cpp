// The SSE2 and AVX2 forms of the matrix sums against the plain one, at the extremes the syntax
// allows: samples anywhere in 32 bits and coefficients of 16 bits.
#include "codecs/truehd/thd_matrix_sums.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "tests/codecs/truehd/fast_forms.h"

namespace kelto {
namespace {

void ExpectEqualToThePlainForm(ThdMatrixSumsFn fast_form) {
  std::mt19937 random(9);
  constexpr uint32_t kRows = 160;
  std::vector<int32_t> samples(kRows * kThdMatrixSlots);
  const auto* rows = reinterpret_cast<const int32_t(*)[kThdMatrixSlots]>(samples.data());
  for (int trial = 0; trial < 200; ++trial) {
    const bool extreme = trial % 4 == 0;
    for (auto& v : samples) {
      v = extreme ? (random() % 2 ? std::numeric_limits<int32_t>::min()
                                  : std::numeric_limits<int32_t>::max())
                  : static_cast<int32_t>(random());
    }
    int32_t coeff[kThdMatrixSlots];
    for (auto& c : coeff)
      c = extreme ? (random() % 2 ? -32768 : 32767) : int32_t(random() % 65536) - 32768;
    int64_t plain[kRows], fast[kRows];
    const uint32_t count = 1 + random() % kRows;
    ThdMatrixSumsPlain(rows, count, coeff, plain);
    fast_form(rows, count, coeff, fast);
    for (uint32_t i = 0; i < count; ++i)
      ASSERT_EQ(fast[i], plain[i]) << "trial " << trial << " row " << i;
  }
}

// A matrix's output channel straight from its sums, against the plain form, over all 32 bits of
// the samples; the written slot is one the matrix also reads.
TEST(ThdMatrixSums, TheFastOutputEqualsThePlainOne) {
  const ThdMatrixOutputFn fast_form = ThdMatrixOutputAvx2();
  if (!fast_form) {
    std::printf("no AVX2 here: not compared\n");
    return;
  }
  std::mt19937 random(17);
  constexpr uint32_t kRows = 160;
  std::vector<int32_t> plain(kRows * kThdMatrixSlots);
  for (int trial = 0; trial < 200; ++trial) {
    for (auto& v : plain) v = static_cast<int32_t>(random());
    std::vector<int32_t> fast(plain);
    int32_t coeff[kThdMatrixSlots];
    for (auto& c : coeff) c = int32_t(random() % 65536) - 32768;
    const uint32_t count = 1 + random() % kRows;
    const int out = static_cast<int>(random() % kThdMatrixSlots);
    const uint32_t keep = ~((1u << (8 + random() % 16)) - 1);
    ThdMatrixOutputPlain(reinterpret_cast<int32_t(*)[kThdMatrixSlots]>(plain.data()), count, coeff,
                         out, keep);
    fast_form(reinterpret_cast<int32_t(*)[kThdMatrixSlots]>(fast.data()), count, coeff, out, keep);
    ASSERT_EQ(fast, plain) << "trial " << trial;
  }
}

TEST(ThdMatrixSums, TheFastFormsEqualThePlainOne) {
  CheckEachFastForm<ThdMatrixSumsFn>({{"SSE2", ThdMatrixSumsSse2()}, {"AVX2", ThdMatrixSumsAvx2()}},
                                     ExpectEqualToThePlainForm);
  EXPECT_NE(ThdMatrixSums(), nullptr);
}

}  // namespace
}  // namespace kelto
