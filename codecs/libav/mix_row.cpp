/*
 * Mixes a row portably and picks the form to use: AVX2 if the processor reports it, else SSE2 if
 * compiled in, else scalar.
 */
#include "codecs/libav/mix_row.h"

namespace kelto {

void MixRowScalar(const MixTerm* terms, uint32_t term_count, uint32_t count, double* out) {
  for (uint32_t i = 0; i < count; ++i) out[i] = MixSample(terms, term_count, i);
}

MixRowFunction SelectMixRow() {
#if defined(__x86_64__) || defined(__i386__)
  if (MixRowHasAvx2()) return MixRowAvx2;
#endif
#if defined(__SSE2__)
  return MixRowSse2;
#else
  return MixRowScalar;
#endif
}

}  // namespace kelto
