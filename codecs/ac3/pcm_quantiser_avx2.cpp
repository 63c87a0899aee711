// The conversion eight samples a step, on processors with AVX2. It gives exactly what
// QuantiseScalar gives.
#include "codecs/ac3/pcm_quantiser.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kStep = 8;

// Four samples: scaled and offset, clamped (the maximum takes −top for not a number, as the scalar
// comparison does), floored, and converted, which is exact for a whole number in range.
[[gnu::target("avx2")]] inline __m128i QuantiseQuad(__m256d x, __m256d multiplier, __m256d half,
                                                    __m256d bottom, __m256d top, __m256d highest) {
  __m256d v = _mm256_add_pd(_mm256_mul_pd(multiplier, x), half);
  v = _mm256_max_pd(v, bottom);
  v = _mm256_blendv_pd(highest, v, _mm256_cmp_pd(v, top, _CMP_LT_OQ));
  return _mm256_cvttpd_epi32(_mm256_floor_pd(v));
}

// Four samples from where they stand, as doubles.
[[gnu::target("avx2")]] inline __m256d LoadQuad(const double* in) { return _mm256_loadu_pd(in); }
[[gnu::target("avx2")]] inline __m256d LoadQuad(const float* in) {
  return _mm256_cvtps_pd(_mm_loadu_ps(in));
}

template <class Sample>
[[gnu::target("avx2")]] void Quantise(const Sample* in, uint32_t count, double multiplier,
                                      double top, int32_t* out) {
  const __m256d m = _mm256_set1_pd(multiplier);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d bottom = _mm256_set1_pd(-top);
  const __m256d upper = _mm256_set1_pd(top);
  const __m256d highest = _mm256_set1_pd(top - 1);
  uint32_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    const __m128i low = QuantiseQuad(LoadQuad(in + i), m, half, bottom, upper, highest);
    const __m128i high = QuantiseQuad(LoadQuad(in + i + 4), m, half, bottom, upper, highest);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_set_m128i(high, low));
  }
  QuantiseScalar(in + i, count - i, multiplier, top, out + i);
}

}  // namespace

bool QuantiserHasAvx2() { return __builtin_cpu_supports("avx2"); }

void QuantiseAvx2(const double* in, uint32_t count, double multiplier, double top, int32_t* out) {
  Quantise(in, count, multiplier, top, out);
}

void QuantiseAvx2(const float* in, uint32_t count, double multiplier, double top, int32_t* out) {
  Quantise(in, count, multiplier, top, out);
}

}  // namespace kelto
#endif
