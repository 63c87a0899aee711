// Two decoded channels written as one plane of interleaved pairs of little-endian integers:
// floating-point samples as 16 or 24 bits, 32-bit samples as their top 24 bits. The scalar forms
// define the result; the wide forms give exactly what they give.
#pragma once

#include <bit>
#include <cstdint>

namespace kelto {

// Rounds half to even and saturates; not a number gives the most negative value. The value is
// clamped before it is rounded, which gives the same result as rounding first, and is rounded by
// adding 1.5 × 2^52 (exact in the default rounding mode for any value this small), so that the
// loops over a frame need no call into the maths library and can be vectorised.
inline constexpr double kRoundingShift = 6755399441055744.0;

inline int32_t QuantiseNearest(double x, uint32_t bits) {
  const double top = double(1 << (bits - 1));
  double v = x * top;
  v = v >= -top ? v : -top;
  v = v <= top - 1 ? v : top - 1;
  // After the shift the low 32 bits of the number are the rounded value, in two's complement.
  return static_cast<int32_t>(std::bit_cast<uint64_t>(v + kRoundingShift));
}

// Each pair i is QuantiseNearest(first[i], bits), then QuantiseNearest(second[i], bits), in
// bits / 8 bytes each; bits is 16 or 24. Writes exactly count pairs.
using FloatPairWriter = void (*)(const float* first, const float* second, uint32_t count,
                                 uint32_t bits, uint8_t* out);

void WriteFloatPairsScalar(const float* first, const float* second, uint32_t count, uint32_t bits,
                           uint8_t* out);
#if defined(__SSE2__)
void WriteFloatPairsSse2(const float* first, const float* second, uint32_t count, uint32_t bits,
                         uint8_t* out);
#endif
#if defined(__x86_64__) || defined(__i386__)
bool PairWriterHasAvx2();
void WriteFloatPairsAvx2(const float* first, const float* second, uint32_t count, uint32_t bits,
                         uint8_t* out);
#endif

// Each pair i is first[i] >> 8, then second[i] >> 8, in 3 bytes each: 32-bit samples cut to their
// top 24 bits. Writes exactly count pairs.
using Int32PairWriter = void (*)(const int32_t* first, const int32_t* second, uint32_t count,
                                 uint8_t* out);

void WriteInt32PairsScalar(const int32_t* first, const int32_t* second, uint32_t count,
                           uint8_t* out);
#if defined(__SSE2__)
void WriteInt32PairsSse2(const int32_t* first, const int32_t* second, uint32_t count, uint8_t* out);
#endif
#if defined(__x86_64__) || defined(__i386__)
void WriteInt32PairsAvx2(const int32_t* first, const int32_t* second, uint32_t count, uint8_t* out);
#endif

// The widest forms that this processor runs, chosen once.
FloatPairWriter SelectFloatPairWriter();
Int32PairWriter SelectInt32PairWriter();

}  // namespace kelto
