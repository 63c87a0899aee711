// The conversion of one channel's samples, double or single precision, to integers of the
// output's width, a block at a time. QuantiseScalar defines the result; the wide forms give exactly
// what it gives. A single-precision sample converts as the double of the same value would.
#pragma once

#include <bit>
#include <cstdint>

namespace kelto {

// Each of the `count` samples x becomes floor(multiplier × x + 0.5), saturated to [−top, top − 1];
// not a number gives −top. `top` is 2^(bits − 1) of the output's width.
template <class Sample>
using QuantiseFunction = void (*)(const Sample* in, uint32_t count, double multiplier, double top,
                                  int32_t* out);

void QuantiseScalar(const double* in, uint32_t count, double multiplier, double top, int32_t* out);
void QuantiseScalar(const float* in, uint32_t count, double multiplier, double top, int32_t* out);
#if defined(__SSE2__)
void QuantiseSse2(const double* in, uint32_t count, double multiplier, double top, int32_t* out);
void QuantiseSse2(const float* in, uint32_t count, double multiplier, double top, int32_t* out);
#endif
#if defined(__x86_64__) || defined(__i386__)
bool QuantiserHasAvx2();
void QuantiseAvx2(const double* in, uint32_t count, double multiplier, double top, int32_t* out);
void QuantiseAvx2(const float* in, uint32_t count, double multiplier, double top, int32_t* out);
#endif

// Whether single-precision samples may be converted without widening them: the scale is a power
// of two of at least one, so that a float times it is exact as a float (or overflows to an infinity
// that saturates as the double would), and the output's range is whole numbers that a float holds
// exactly. The default gain at every width is such a scale.
inline bool ScalesExactlyAsFloat(double multiplier, double top) {
  constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
  const auto bits = std::bit_cast<uint64_t>(multiplier);
  const int exponent = static_cast<int>(bits >> 52) - 1023;  // the sign bit makes it out of range
  return (bits & kFraction) == 0 && exponent >= 0 && exponent <= 100 && top >= 1 &&
         top <= double(1 << 24) && top == static_cast<double>(static_cast<int32_t>(top));
}

// The widest form that this processor runs.
template <class Sample>
QuantiseFunction<Sample> SelectQuantiser() {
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
