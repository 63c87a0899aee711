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

// Eight single-precision samples at a scale that is exact in single precision: scaled, clamped
// (the maximum takes −top for not a number), then floored with one more where the part below the
// point is at least a half. The difference of a clamped value and its floor is exact but where the
// floor is −1, and there it stays on its side of the half.
[[gnu::target("avx2")]] inline __m256i QuantiseOctet(__m256 x, __m256 multiplier, __m256 half,
                                                     __m256 bottom, __m256 highest) {
  __m256 v = _mm256_mul_ps(x, multiplier);
  v = _mm256_min_ps(_mm256_max_ps(v, bottom), highest);
  const __m256 floor = _mm256_floor_ps(v);
  const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(v, floor), half, _CMP_GE_OQ);
  return _mm256_sub_epi32(_mm256_cvttps_epi32(floor), _mm256_castps_si256(up));
}

[[gnu::target("avx2")]] void QuantiseNarrow(const float* in, uint32_t count, double multiplier,
                                            double top, int32_t* out) {
  const __m256 m = _mm256_set1_ps(static_cast<float>(multiplier));
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 bottom = _mm256_set1_ps(static_cast<float>(-top));
  const __m256 highest = _mm256_set1_ps(static_cast<float>(top - 1));
  uint32_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        QuantiseOctet(_mm256_loadu_ps(in + i), m, half, bottom, highest));
  }
  QuantiseScalar(in + i, count - i, multiplier, top, out + i);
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
  if (ScalesExactlyAsFloat(multiplier, top)) {
    QuantiseNarrow(in, count, multiplier, top, out);
  } else {
    Quantise(in, count, multiplier, top, out);
  }
}

}  // namespace kelto
#endif
