/*
 * Tests the two halves of the polyphase synthesis: matrixing, which turns subband samples into
 * 16-bit vectors, and windowing, which sums a ring of those vectors into PCM. The scalar forms are
 * measured against the standard's formulas in doubles, within a tolerance. The SSE2 and AVX2 forms
 * must then equal the scalar ones bit for bit, so the accuracy shown for the scalar code holds for
 * them on the tested inputs.
 */
#include "codecs/mpeg/polyphase_synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "codecs/mpeg/synthesis_window.h"

namespace kelto {
namespace {

// The matrixing of ISO/IEC 11172-3 clause A.2 as it stands, in doubles.
double StandardMatrix(const float* subbands, uint32_t i) {
  double v = 0;
  for (uint32_t k = 0; k < kSynthesisSubbands; ++k) {
    v += std::cos((16.0 + i) * (2.0 * k + 1) * std::numbers::pi / 64) * subbands[k];
  }
  return v;
}

TEST(PolyphaseSynthesis, MatrixingIsTheStandardsRoundedAndSaturated) {
  std::mt19937 random(7);
  // The amplitudes run from values that barely survive rounding to 65536, where the sums can leave
  // the 16-bit range and the clamp comes into play.
  for (const float amplitude : {1.0f, 500.0f, 16384.0f, 65536.0f}) {
    std::uniform_real_distribution<float> sample(-amplitude, amplitude);
    for (int trial = 0; trial < 200; ++trial) {
      float subbands[kSynthesisSubbands];
      for (float& s : subbands) s = sample(random);
      int16_t v[kMatrixOutputs];
      MatrixSubbands(subbands, v);
      for (uint32_t i = 0; i < kMatrixOutputs; ++i) {
        const double expected = std::clamp(StandardMatrix(subbands, i), -32768.0, 32767.0);
        // Half a unit allows for rounding to an integer, and the rest for single-precision error,
        // which grows with the input: at 65536 the bound is 0.5 + 0.655.
        ASSERT_LE(std::abs(v[i] - expected), 0.5 + amplitude * 1e-5)
            << amplitude << " V[" << i << "]";
      }
    }
  }
}

// Loud material takes the vectors past 16 bits; they clip rather than wrap to the other sign.
TEST(PolyphaseSynthesis, LoudSubbandsSaturate) {
  float subbands[kSynthesisSubbands] = {};
  subbands[0] = 3.0f * 16384;  // 1.5 times what the vectors hold, in the lowest subband
  int16_t v[kMatrixOutputs];
  MatrixSubbands(subbands, v);
  // Index 0 gives 49152 cos(45 degrees) = 34756, which clips to 32767, and index 32 gives the
  // negative of it, which clips to -32768. Index 8 gives 18809.6, rounded to 18810, so values
  // within range keep their size.
  struct Case {
    uint32_t i;
    int16_t expected;
  };
  // 49152 cos((16 + i) pi / 64)
  for (const Case c : {Case{0, 32767}, Case{8, 18810}, Case{16, 0}, Case{24, -18810},
                       Case{32, -32768}, Case{48, -32768}, Case{63, -32768}}) {
    EXPECT_EQ(v[c.i], c.expected) << c.i;
  }
}

std::array<int16_t, kSynthesisRing> RandomRing(std::mt19937& random, int amplitude) {
  // The upper end is one less than the amplitude so that 32768 gives -32768 to 32767, the full
  // range of int16_t, and the cast loses nothing.
  std::uniform_int_distribution<int> value(-amplitude, amplitude - 1);
  std::array<int16_t, kSynthesisRing> ring;
  for (int16_t& r : ring) r = static_cast<int16_t>(value(random));
  return ring;
}

#if defined(__SSE2__)
// Four rows with SSE2, and eight with AVX2 where the processor has it.
TEST(PolyphaseSynthesis, PackedMatrixingEqualsTheScalarForm) {
  std::mt19937 random(3);
  for (const float amplitude : {1.0f, 16384.0f, 200000.0f}) {
    std::uniform_real_distribution<float> sample(-amplitude, amplitude);
    for (int trial = 0; trial < 100; ++trial) {
      // The input is laid out by subband and then by row, so the values of one subband for all
      // four rows lie side by side. The output is the other way round, with one whole vector for
      // each row.
      float subbands[kSynthesisSubbands][kMatrixRows];
      for (auto& row : subbands) {
        for (float& s : row) s = sample(random);
      }
      int16_t scalar[kMatrixRows][kMatrixOutputs], packed[kMatrixRows][kMatrixOutputs];
      MatrixRowsScalar(subbands, scalar);
      MatrixRowsSse2(subbands, packed);
      for (uint32_t row = 0; row < kMatrixRows; ++row) {
        for (uint32_t i = 0; i < kMatrixOutputs; ++i) {
          ASSERT_EQ(scalar[row][i], packed[row][i])
              << amplitude << " row " << row << " V[" << i << "]";
        }
      }
      // Without AVX2 the rest of the trial is left out; the SSE2 comparison above has been made by
      // then.
      if (!HasAvx2()) continue;
      // Eight rows: these four, then the same reversed in sign and order.
      float second[kSynthesisSubbands][kMatrixRows];
      for (uint32_t k = 0; k < kSynthesisSubbands; ++k) {
        // Makes the second group differ from the first in every row: its row 0 is the negative of
        // row 3 above. Mixed-up groups or rows would then show in the comparison.
        for (uint32_t r = 0; r < kMatrixRows; ++r) second[k][r] = -subbands[k][kMatrixRows - 1 - r];
      }
      int16_t second_scalar[kMatrixRows][kMatrixOutputs], wide[2 * kMatrixRows][kMatrixOutputs];
      // The expected values are computed and not just negated, since saturation is not symmetric:
      // 32767 on one side, -32768 on the other.
      MatrixRowsScalar(second, second_scalar);
      MatrixRowsAvx2(subbands, second, wide);
      for (uint32_t row = 0; row < 2 * kMatrixRows; ++row) {
        for (uint32_t i = 0; i < kMatrixOutputs; ++i) {
          const int16_t expected = row < kMatrixRows ? scalar[row][i] : second_scalar[row - 4][i];
          ASSERT_EQ(wide[row][i], expected) << amplitude << " row " << row << " V[" << i << "]";
        }
      }
    }
  }
}

TEST(PolyphaseSynthesis, PackedWindowingEqualsTheScalarForm) {
  std::mt19937 random(11);
  // The last amplitude covers every 16-bit value, -32768 included, where the products and sums are
  // largest.
  for (const int amplitude : {100, 16384, 32768}) {
    // The newest vector can start at any multiple of 64. With every start but 0 the window runs
    // past the end of the ring and has to wrap to its beginning.
    for (uint32_t offset = 0; offset < kSynthesisRing; offset += 64) {
      const auto ring = RandomRing(random, amplitude);
      int16_t scalar[kSynthesisSubbands], packed[kSynthesisSubbands], wide[kSynthesisSubbands];
      WindowScalar(ring.data(), offset, PolyphaseWindow().data(), scalar);
      WindowSse2(ring.data(), offset, PolyphaseWindow().data(), packed);
      for (uint32_t j = 0; j < kSynthesisSubbands; ++j) {
        ASSERT_EQ(scalar[j], packed[j]) << amplitude << " at " << offset << " j " << j;
      }
      if (!HasAvx2()) continue;
      WindowAvx2(ring.data(), offset, PolyphaseWindow().data(), wide);
      for (uint32_t j = 0; j < kSynthesisSubbands; ++j) {
        ASSERT_EQ(scalar[j], wide[j]) << "AVX2, " << amplitude << " at " << offset << " j " << j;
      }
    }
  }
}
#endif

// Clause A.2's windowing and summation: S[j] = sum over i of D[j + 32i] U[j + 32i], where U takes
// its 32-value halves from every second 64-value vector of the ring, newest first.
TEST(PolyphaseSynthesis, WindowingIsTheStandardsToWithinItsCoefficients) {
  std::mt19937 random(5);
  int worst = 0;
  for (uint32_t offset = 0; offset < kSynthesisRing; offset += 64) {
    const auto ring = RandomRing(random, 12000);
    int16_t pcm[kSynthesisSubbands];
    WindowScalar(ring.data(), offset, PolyphaseWindow().data(), pcm);
    for (uint32_t j = 0; j < kSynthesisSubbands; ++j) {
      double sum = 0;
      for (uint32_t i = 0; i < 16; ++i) {
        // Odd i skips to the second half of the following vector: i = 0, 1, 2 start at 0, 96 and
        // 128, and i = 15 at 7 * 128 + 96 = 992, so the highest index is 1023.
        const uint32_t v_index = (i / 2) * 128 + (i % 2) * 96 + j;
        // Brings both factors to real units, the window from steps of 1/65536 and the ring from
        // steps of 1/16384. The sum is then on a scale where 1.0 is full 16-bit output.
        sum += kSynthesisWindow[j + 32 * i] / 65536.0 * ring[(offset + v_index) % kSynthesisRing] /
               16384.0;
      }
      const double expected = std::clamp(std::round(sum * 32768), -32768.0, 32767.0);
      // Keeps the largest error over all offsets, so one expectation covers the run.
      worst = std::max(worst, static_cast<int>(std::abs(pcm[j] - expected)));
    }
  }
  EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace kelto
