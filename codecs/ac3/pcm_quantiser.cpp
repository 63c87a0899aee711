#include "codecs/ac3/pcm_quantiser.h"

namespace kelto {

// Clamped first, so that no sample branches; then floored by truncating and stepping down from
// above, which is exact for any value in range.
void QuantiseScalar(const double* in, uint32_t count, double multiplier, double top, int32_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    double v = multiplier * in[i] + 0.5;
    v = v >= -top ? v : -top;
    v = v < top ? v : top - 1;
    const auto truncated = static_cast<int32_t>(v);
    out[i] = truncated - (static_cast<double>(truncated) > v ? 1 : 0);
  }
}

QuantiseFunction SelectQuantiser() {
#if defined(__x86_64__) || defined(__i386__)
  if (QuantiserHasAvx2()) return QuantiseAvx2;
#endif
#if defined(__SSE2__)
  return QuantiseSse2;
#else
  return QuantiseScalar;
#endif
}

}  // namespace kelto
