// The conversion four samples a step, on the SSE2 that every x86-64 processor has. It gives exactly
// what QuantiseScalar gives.
#include "codecs/ac3/pcm_quantiser.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kStep = 4;

// Two samples: scaled and offset, clamped (the maximum takes −top for not a number, as the scalar
// comparison does), then floored: truncated, less one where truncation went up.
inline __m128i QuantisePair(__m128d x, __m128d multiplier, __m128d half, __m128d bottom,
                            __m128d top, __m128d highest) {
  __m128d v = _mm_add_pd(_mm_mul_pd(multiplier, x), half);
  v = _mm_max_pd(v, bottom);
  const __m128d below = _mm_cmplt_pd(v, top);
  v = _mm_or_pd(_mm_and_pd(below, v), _mm_andnot_pd(below, highest));
  const __m128i truncated = _mm_cvttpd_epi32(v);
  const __m128d up = _mm_cmpgt_pd(_mm_cvtepi32_pd(truncated), v);
  // Each 64-bit mask is all ones or all zeros: its low halves are the two 32-bit lanes.
  const __m128i step = _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_add_epi32(truncated, step);
}

// Two samples from where they stand, as doubles.
inline __m128d LoadPair(const double* in) { return _mm_loadu_pd(in); }
inline __m128d LoadPair(const float* in) {
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in))));
}

// Four single-precision samples at a scale that is exact in single precision: scaled, clamped (the
// maximum takes −top for not a number), floored (truncated, less one where truncation went up),
// then one more where the part below the point is at least a half. The difference of a clamped
// value and its floor is exact but where the floor is −1, and there it stays on its side of the
// half.
inline __m128i QuantiseQuad(__m128 x, __m128 multiplier, __m128 half, __m128 one, __m128 bottom,
                            __m128 highest) {
  __m128 v = _mm_mul_ps(x, multiplier);
  v = _mm_min_ps(_mm_max_ps(v, bottom), highest);
  const __m128i truncated = _mm_cvttps_epi32(v);
  const __m128 above = _mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), v);
  const __m128 floor = _mm_sub_ps(_mm_cvtepi32_ps(truncated), _mm_and_ps(above, one));
  const __m128 up = _mm_cmpge_ps(_mm_sub_ps(v, floor), half);
  return _mm_sub_epi32(_mm_add_epi32(truncated, _mm_castps_si128(above)), _mm_castps_si128(up));
}

void QuantiseNarrow(const float* in, uint32_t count, double multiplier, double top, int32_t* out) {
  const __m128 m = _mm_set1_ps(static_cast<float>(multiplier));
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 bottom = _mm_set1_ps(static_cast<float>(-top));
  const __m128 highest = _mm_set1_ps(static_cast<float>(top - 1));
  uint32_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     QuantiseQuad(_mm_loadu_ps(in + i), m, half, one, bottom, highest));
  }
  QuantiseScalar(in + i, count - i, multiplier, top, out + i);
}

template <class Sample>
void Quantise(const Sample* in, uint32_t count, double multiplier, double top, int32_t* out) {
  const __m128d m = _mm_set1_pd(multiplier);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d bottom = _mm_set1_pd(-top);
  const __m128d upper = _mm_set1_pd(top);
  const __m128d highest = _mm_set1_pd(top - 1);
  uint32_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    const __m128i low = QuantisePair(LoadPair(in + i), m, half, bottom, upper, highest);
    const __m128i high = QuantisePair(LoadPair(in + i + 2), m, half, bottom, upper, highest);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(low, high));
  }
  QuantiseScalar(in + i, count - i, multiplier, top, out + i);
}

}  // namespace

void QuantiseSse2(const double* in, uint32_t count, double multiplier, double top, int32_t* out) {
  Quantise(in, count, multiplier, top, out);
}

void QuantiseSse2(const float* in, uint32_t count, double multiplier, double top, int32_t* out) {
  if (ScalesExactlyAsFloat(multiplier, top)) {
    QuantiseNarrow(in, count, multiplier, top, out);
  } else {
    Quantise(in, count, multiplier, top, out);
  }
}

}  // namespace kelto
#endif
