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

// The sums of four rows, in order.
[[gnu::target("avx2")]] __m256i FourSums(const int32_t (*rows)[kThdMatrixSlots], __m256i even_coeff,
                                         __m256i odd_coeff) {
  const __m256i a = RowProducts(rows[0], even_coeff, odd_coeff);
  const __m256i b = RowProducts(rows[1], even_coeff, odd_coeff);
  const __m256i c = RowProducts(rows[2], even_coeff, odd_coeff);
  const __m256i d = RowProducts(rows[3], even_coeff, odd_coeff);
  // [a0 + a1, b0 + b1, a2 + a3, b2 + b3] and the same of c and d; then the halves' sums.
  const __m256i ab = _mm256_add_epi64(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
  const __m256i cd = _mm256_add_epi64(_mm256_unpacklo_epi64(c, d), _mm256_unpackhi_epi64(c, d));
  return _mm256_add_epi64(_mm256_permute2x128_si256(ab, cd, 0x20),
                          _mm256_permute2x128_si256(ab, cd, 0x31));
}

[[gnu::target("avx2")]] int64_t OneSum(const int32_t* row, __m256i even_coeff, __m256i odd_coeff) {
  const __m256i p = RowProducts(row, even_coeff, odd_coeff);
  const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
  alignas(16) int64_t halves[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(halves), pair);
  return halves[0] + halves[1];
}

[[gnu::target("avx2")]] void MatrixSumsAvx2(const int32_t (*rows)[kThdMatrixSlots], uint32_t count,
                                            const int32_t* coeff, int64_t* sums) {
  const __m256i even_coeff = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coeff));
  const __m256i odd_coeff = _mm256_srli_epi64(even_coeff, 32);
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i),
                        FourSums(rows + i, even_coeff, odd_coeff));
  }
  for (; i < count; ++i) sums[i] = OneSum(rows[i], even_coeff, odd_coeff);
}

// Each sum's bits from 22 up come to the low half of its 64 bits; the 32-bit shift and mask then
// work on that half alone.
[[gnu::target("avx2")]] void MatrixOutputAvx2(int32_t (*rows)[kThdMatrixSlots], uint32_t count,
                                              const int32_t* coeff, int out, uint32_t keep) {
  const __m256i even_coeff = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coeff));
  const __m256i odd_coeff = _mm256_srli_epi64(even_coeff, 32);
  const __m256i mask = _mm256_set1_epi32(static_cast<int32_t>(keep));
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256i sums = FourSums(rows + i, even_coeff, odd_coeff);
    const __m256i v = _mm256_and_si256(_mm256_slli_epi32(_mm256_srli_epi64(sums, 22), 8), mask);
    rows[i][out] = _mm256_extract_epi32(v, 0);
    rows[i + 1][out] = _mm256_extract_epi32(v, 2);
    rows[i + 2][out] = _mm256_extract_epi32(v, 4);
    rows[i + 3][out] = _mm256_extract_epi32(v, 6);
  }
  for (; i < count; ++i) {
    const int64_t sum = OneSum(rows[i], even_coeff, odd_coeff);
    rows[i][out] = static_cast<int32_t>((static_cast<uint32_t>(sum >> 22) << 8) & keep);
  }
}

}  // namespace

ThdMatrixSumsFn ThdMatrixSumsAvx2() {
  return __builtin_cpu_supports("avx2") ? &MatrixSumsAvx2 : nullptr;
}

ThdMatrixOutputFn ThdMatrixOutputAvx2() {
  return __builtin_cpu_supports("avx2") ? &MatrixOutputAvx2 : nullptr;
}

}  // namespace kelto
#else
namespace kelto {
ThdMatrixSumsFn ThdMatrixSumsAvx2() { return nullptr; }
ThdMatrixOutputFn ThdMatrixOutputAvx2() { return nullptr; }
}  // namespace kelto
#endif
