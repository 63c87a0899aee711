// The conversion of one channel's double-precision samples to integers of the output's width, a
// block at a time. QuantiseScalar defines the result; the wide forms give exactly what it gives.
#pragma once

#include <cstdint>

namespace kelto {

// Each of the `count` samples x becomes floor(multiplier × x + 0.5), saturated to [−top, top − 1];
// not a number gives −top. `top` is 2^(bits − 1) of the output's width.
using QuantiseFunction = void (*)(const double* in, uint32_t count, double multiplier, double top,
                                  int32_t* out);

void QuantiseScalar(const double* in, uint32_t count, double multiplier, double top, int32_t* out);
#if defined(__SSE2__)
void QuantiseSse2(const double* in, uint32_t count, double multiplier, double top, int32_t* out);
#endif
#if defined(__x86_64__) || defined(__i386__)
bool QuantiserHasAvx2();
void QuantiseAvx2(const double* in, uint32_t count, double multiplier, double top, int32_t* out);
#endif

// The widest form that this processor runs, chosen once.
QuantiseFunction SelectQuantiser();

}  // namespace kelto
