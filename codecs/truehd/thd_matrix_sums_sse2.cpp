// The matrix sums four products to a register pair, in double precision, which is exact here.
#include "codecs/truehd/thd_matrix_sums.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kelto {

#ifdef __SSE2__
namespace {

// Sets sums[i] to the dot product of row i and coeff. All eight slots are read, so a slot that is
// no input needs a coefficient of 0.
void MatrixSumsSse2(const int32_t (*rows)[kThdMatrixSlots], uint32_t count, const int32_t* coeff,
                    int64_t* sums) {
  // The high lane comes first in _mm_set_pd, so coeff[0] lands in the low lane, opposite slot 0.
  const __m128d c01 = _mm_set_pd(coeff[1], coeff[0]);
  const __m128d c23 = _mm_set_pd(coeff[3], coeff[2]);
  const __m128d c45 = _mm_set_pd(coeff[5], coeff[4]);
  const __m128d c67 = _mm_set_pd(coeff[7], coeff[6]);
  for (uint32_t i = 0; i < count; ++i) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i]));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + 4));
    __m128d acc = _mm_mul_pd(_mm_cvtepi32_pd(low), c01);
    // 0x0E brings slots 2 and 3 to the low half, the only one _mm_cvtepi32_pd converts.
    acc = _mm_add_pd(acc, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(low, 0x0E)), c23));
    acc = _mm_add_pd(acc, _mm_mul_pd(_mm_cvtepi32_pd(high), c45));
    acc = _mm_add_pd(acc, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(high, 0x0E)), c67));
    // Joins the even slots' sum (low lane) and the odd slots'.
    sums[i] = static_cast<int64_t>(_mm_cvtsd_f64(_mm_add_sd(acc, _mm_unpackhi_pd(acc, acc))));
  }
}

}  // namespace

ThdMatrixSumsFn ThdMatrixSumsSse2() { return &MatrixSumsSse2; }
#else
ThdMatrixSumsFn ThdMatrixSumsSse2() { return nullptr; }
#endif

}  // namespace kelto
