// The down-mix channel four samples a step, on processors with AVX2. It gives exactly what
// MixRowScalar gives.
#include "codecs/libav/mix_row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kStep = 4;

}  // namespace

bool MixRowHasAvx2() { return __builtin_cpu_supports("avx2"); }

[[gnu::target("avx2")]] void MixRowAvx2(const MixTerm* terms, uint32_t term_count, uint32_t count,
                                        double* out) {
  uint32_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    __m256d sum = _mm256_setzero_pd();
    for (uint32_t t = 0; t < term_count; ++t) {
      const __m256d samples = _mm256_cvtps_pd(_mm_loadu_ps(terms[t].samples + i));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(terms[t].gain), samples));
    }
    _mm256_storeu_pd(out + i, sum);
  }
  for (; i < count; ++i) out[i] = MixSample(terms, term_count, i);
}

}  // namespace kelto
#endif
