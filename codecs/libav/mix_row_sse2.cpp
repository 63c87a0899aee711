// The down-mix channel two samples a step, on the SSE2 that every x86-64 processor has. It gives
// exactly what MixRowScalar gives.
#include "codecs/libav/mix_row.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kStep = 2;

// Two single-precision samples as doubles.
inline __m128d LoadPair(const float* in) {
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(in))));
}

}  // namespace

void MixRowSse2(const MixTerm* terms, uint32_t term_count, uint32_t count, double* out) {
  uint32_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    __m128d sum = _mm_setzero_pd();
    for (uint32_t t = 0; t < term_count; ++t) {
      sum = _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(terms[t].gain), LoadPair(terms[t].samples + i)));
    }
    _mm_storeu_pd(out + i, sum);
  }
  for (; i < count; ++i) out[i] = MixSample(terms, term_count, i);
}

}  // namespace kelto
#endif
