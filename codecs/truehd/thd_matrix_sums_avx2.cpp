// The matrix sums on processors with AVX2: a row's eight products in two registers of four
// doubles. Every product and sum is exact in double precision, so the result is the plain one.
#include "codecs/truehd/thd_matrix_sums.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kelto {
namespace {

[[gnu::target("avx2")]] __m256d FourAsDoubles(const int32_t* four) {
  return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)));
}

[[gnu::target("avx2")]] void MatrixSumsAvx2(const int32_t (*rows)[kThdMatrixSlots], uint32_t count,
                                            const int32_t* coeff, int64_t* sums) {
  const __m256d low_coeff = FourAsDoubles(coeff);
  const __m256d high_coeff = FourAsDoubles(coeff + 4);
  for (uint32_t i = 0; i < count; ++i) {
    const __m256d acc = _mm256_add_pd(_mm256_mul_pd(FourAsDoubles(rows[i]), low_coeff),
                                      _mm256_mul_pd(FourAsDoubles(rows[i] + 4), high_coeff));
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
    sums[i] = static_cast<int64_t>(_mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair))));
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
