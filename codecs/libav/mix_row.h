// One channel of a down-mix, A/52 clause 7.8: the sum of decoded single-precision channels, each
// times its gain, in double precision. The scalar form defines the result; the wide forms give
// exactly what it gives, each sample's products added in the same order.
#pragma once

#include <cstdint>

namespace kelto {

struct MixTerm {
  const float* samples;
  double gain;
};

// out[i] = ((0.0 + gain0 × samples0[i]) + gain1 × samples1[i]) + …, for the `terms` terms in
// order; with no terms, 0.0.
using MixRowFunction = void (*)(const MixTerm* terms, uint32_t term_count, uint32_t count,
                                double* out);

// Sample i of the sum.
inline double MixSample(const MixTerm* terms, uint32_t term_count, uint32_t i) {
  double sum = 0.0;
  for (uint32_t t = 0; t < term_count; ++t) sum += terms[t].gain * terms[t].samples[i];
  return sum;
}

void MixRowScalar(const MixTerm* terms, uint32_t term_count, uint32_t count, double* out);
#if defined(__SSE2__)
void MixRowSse2(const MixTerm* terms, uint32_t term_count, uint32_t count, double* out);
#endif
#if defined(__x86_64__) || defined(__i386__)
bool MixRowHasAvx2();
void MixRowAvx2(const MixTerm* terms, uint32_t term_count, uint32_t count, double* out);
#endif

// The widest form that this processor runs.
MixRowFunction SelectMixRow();

}  // namespace kelto
