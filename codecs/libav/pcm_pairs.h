// Two decoded channels written as one plane of interleaved pairs of little-endian integers:
// floating-point samples as 16 or 24 bits, 32-bit samples as their top 24 bits. The scalar forms
// define the result; the wide forms give exactly what they give.
#pragma once

#include <array>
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

// Where the wide forms' steps must end: a 24-bit step's last store runs four bytes past its pairs,
// so a later pair must be there to take them, and the last pair is left to the scalar form.
inline uint32_t WideStepsEnd(uint32_t count, uint32_t bits) {
  return bits == 16 || count == 0 ? count : count - 1;
}

// One side of a pair plane as a mix: the sum, from 0.0 and in order, of up to four channels each
// times its gain; with no channels, silence.
struct MixedSide {
  static constexpr int kMaxChannels = 4;
  std::array<const float*, kMaxChannels> channels{};
  std::array<double, kMaxChannels> gains{};
  int count = 0;

  // The same mix from sample `i` on.
  MixedSide From(uint32_t i) const {
    MixedSide rest = *this;
    for (int k = 0; k < count; ++k) rest.channels[k] += i;
    return rest;
  }
};

// Each pair i is QuantiseNearest(first's sum at i, bits), then the same of second, in bits / 8
// bytes each; bits is 16 or 24. A side of one channel at gain 1.0 is that channel as
// WriteFloatPairsScalar writes it, and a side of none is zero. Writes exactly count pairs.
using FloatMixWriter = void (*)(const MixedSide& first, const MixedSide& second, uint32_t count,
                                uint32_t bits, uint8_t* out);

void MixFloatPairsScalar(const MixedSide& first, const MixedSide& second, uint32_t count,
                         uint32_t bits, uint8_t* out);
#if defined(__SSE2__)
void MixFloatPairsSse2(const MixedSide& first, const MixedSide& second, uint32_t count,
                       uint32_t bits, uint8_t* out);
#endif
#if defined(__x86_64__) || defined(__i386__)
void MixFloatPairsAvx2(const MixedSide& first, const MixedSide& second, uint32_t count,
                       uint32_t bits, uint8_t* out);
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

// A 16-bit sample at 16 bits as it is, at 24 bits scaled up.
inline int32_t WidenInt16(int16_t s, uint32_t bits) { return bits == 16 ? s : s * 256; }

// A 32-bit sample at 16 bits: rounded half up and saturated.
inline int32_t NarrowInt32To16(int32_t s) {
  const int64_t rounded = (int64_t{s} + 0x8000) >> 16;
  return static_cast<int32_t>(rounded < -32768 ? -32768 : rounded > 32767 ? 32767 : rounded);
}

// Each pair i is WidenInt16(first[i], bits), then second[i]'s, in bits / 8 bytes each; bits is 16
// or 24. Writes exactly count pairs.
void WriteInt16PairsScalar(const int16_t* first, const int16_t* second, uint32_t count,
                           uint32_t bits, uint8_t* out);
// Each pair i is NarrowInt32To16(first[i]), then second[i]'s, in 2 bytes each. Writes exactly
// count pairs.
void WriteInt32PairsAt16Scalar(const int32_t* first, const int32_t* second, uint32_t count,
                               uint8_t* out);
#if defined(__SSE2__)
void WriteInt16PairsSse2(const int16_t* first, const int16_t* second, uint32_t count, uint32_t bits,
                         uint8_t* out);
void WriteInt32PairsAt16Sse2(const int32_t* first, const int32_t* second, uint32_t count,
                             uint8_t* out);
#endif

// The widest forms that this processor runs, chosen once.
FloatPairWriter SelectFloatPairWriter();
FloatMixWriter SelectFloatMixWriter();
Int32PairWriter SelectInt32PairWriter();
// The integer forms that need no more than SSE2, or the scalar ones without it.
void WriteInt16Pairs(const int16_t* first, const int16_t* second, uint32_t count, uint32_t bits,
                     uint8_t* out);
void WriteInt32PairsAt16(const int32_t* first, const int32_t* second, uint32_t count, uint8_t* out);

}  // namespace kelto
