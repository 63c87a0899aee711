// The matrix sums on processors with AVX2, in 64-bit integers as the plain form has them: a row's
// eight products come from two signed 32 x 32-bit multiplies, of its even and its odd slots, and
// the sums of four rows are gathered into one register before they are stored.
#include "codecs/truehd/thd_matrix_sums.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kelto {
namespace {

// Four partial sums of a row: slots 0 + 1, 2 + 3, 4 + 5 and 6 + 7 times their coefficients.
[[gnu::target("avx2")]] __m256i RowProducts(const int32_t* row, __m256i even_coeff,
                                            __m256i odd_coeff) {
  const __m256i slots = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
  return _mm256_add_epi64(_mm256_mul_epi32(slots, even_coeff),
                          _mm256_mul_epi32(_mm256_srli_epi64(slots, 32), odd_coeff));
}

[[gnu::target("avx2")]] void MatrixSumsAvx2(const int32_t (*rows)[kThdMatrixSlots], uint32_t count,
                                            const int32_t* coeff, int64_t* sums) {
  const __m256i even_coeff = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coeff));
  const __m256i odd_coeff = _mm256_srli_epi64(even_coeff, 32);
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256i a = RowProducts(rows[i], even_coeff, odd_coeff);
    const __m256i b = RowProducts(rows[i + 1], even_coeff, odd_coeff);
    const __m256i c = RowProducts(rows[i + 2], even_coeff, odd_coeff);
    const __m256i d = RowProducts(rows[i + 3], even_coeff, odd_coeff);
    // [a0 + a1, b0 + b1, a2 + a3, b2 + b3] and the same of c and d; then the halves' sums.
    const __m256i ab = _mm256_add_epi64(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
    const __m256i cd = _mm256_add_epi64(_mm256_unpacklo_epi64(c, d), _mm256_unpackhi_epi64(c, d));
    const __m256i total = _mm256_add_epi64(_mm256_permute2x128_si256(ab, cd, 0x20),
                                           _mm256_permute2x128_si256(ab, cd, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), total);
  }
  for (; i < count; ++i) {
    const __m256i p = RowProducts(rows[i], even_coeff, odd_coeff);
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
    alignas(16) int64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), pair);
    sums[i] = halves[0] + halves[1];
  }
}

}  // namespace

ThdMatrixSumsFn ThdMatrixSumsAvx2() {
  return __builtin_cpu_supports("avx2") ? &MatrixSumsAvx2 : nullptr;
}

}  // namespace kelto
#else
namespace kelto {
ThdMatrixSumsFn ThdMatrixSumsAvx2() { return nullptr; }
}  // namespace kelto
#endif
