#include "codecs/ac3/pcm_quantiser.h"

namespace kelto {
namespace {

// Clamped first, so that no sample branches; then floored by truncating and stepping down from
// above, which is exact for any value in range.
template <class Sample>
void Quantise(const Sample* in, uint32_t count, double multiplier, double top, int32_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    double v = multiplier * static_cast<double>(in[i]) + 0.5;
    v = v >= -top ? v : -top;
    v = v < top ? v : top - 1;
    const auto truncated = static_cast<int32_t>(v);
    out[i] = truncated - (static_cast<double>(truncated) > v ? 1 : 0);
  }
}

}  // namespace

void QuantiseScalar(const double* in, uint32_t count, double multiplier, double top, int32_t* out) {
  Quantise(in, count, multiplier, top, out);
}

void QuantiseScalar(const float* in, uint32_t count, double multiplier, double top, int32_t* out) {
  Quantise(in, count, multiplier, top, out);
}

}  // namespace kelto
