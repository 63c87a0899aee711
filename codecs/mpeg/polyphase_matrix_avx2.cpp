// The matrixing of eight rows at once on processors with AVX2, one row to a lane: the transform of
// Dct2, written out for the wider vector with the same operations in the same order, so that each
// lane gives exactly what MatrixSubbands gives for its row. Each half of the result then goes the
// way of the four-row form.
#include "codecs/mpeg/polyphase_synthesis.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "codecs/mpeg/dct32.h"

namespace kelto {
namespace {

template <uint32_t N>
[[gnu::target("avx2"), gnu::always_inline]] inline void Dct2Eight(const __m256* x, __m256* out) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    const LeeDivisors<N>& divisors = kLeeDivisors<N>;
    __m256 sums[N / 2], differences[N / 2], even[N / 2], odd[N / 2];
    for (uint32_t k = 0; k < N / 2; ++k) {
      sums[k] = _mm256_add_ps(x[k], x[N - 1 - k]);
      differences[k] =
          _mm256_mul_ps(_mm256_sub_ps(x[k], x[N - 1 - k]), _mm256_set1_ps(divisors.value[k]));
    }
    Dct2Eight<N / 2>(sums, even);
    Dct2Eight<N / 2>(differences, odd);
    for (uint32_t n = 0; n + 1 < N / 2; ++n) {
      out[2 * n] = even[n];
      out[2 * n + 1] = _mm256_add_ps(odd[n], odd[n + 1]);
    }
    out[N - 2] = even[N / 2 - 1];
    out[N - 1] = odd[N / 2 - 1];
  }
}

}  // namespace

[[gnu::target("avx2")]] void MatrixRowsAvx2(const float (*first)[kMatrixRows],
                                            const float (*second)[kMatrixRows],
                                            int16_t (*v)[kMatrixOutputs]) {
  __m256 in[kSynthesisSubbands], x[kSynthesisSubbands];
  for (uint32_t k = 0; k < kSynthesisSubbands; ++k) {
    in[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(first[k])),
                                 _mm_loadu_ps(second[k]), 1);
  }
  Dct2Eight<kSynthesisSubbands>(in, x);
  __m128 low[kSynthesisSubbands], high[kSynthesisSubbands];
  for (uint32_t k = 0; k < kSynthesisSubbands; ++k) {
    low[k] = _mm256_castps256_ps128(x[k]);
    high[k] = _mm256_extractf128_ps(x[k], 1);
  }
  StoreMatrixRows(low, v);
  StoreMatrixRows(high, v + kMatrixRows);
}

}  // namespace kelto
#endif
