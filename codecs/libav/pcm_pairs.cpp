/*
 * Writes two channels as interleaved pairs of packed 2-byte or 3-byte samples, the first channel's
 * sample leading each pair. Exact copies and gain-weighted mixes have separate loops, and a mix is
 * quantised only after its sum is complete. AVX2 is tested at run time, SSE2 at compile time, and
 * the scalar loops remain for builds with neither. The caller provides 2 × width × count bytes at
 * `out`.
 */
#include "codecs/libav/pcm_pairs.h"

#include "support/bytes.h"

namespace kelto {
namespace {

template <int Width>
void WritePairs(const float* first, const float* second, uint32_t count, uint8_t* out) {
  constexpr uint32_t kBits = 8 * Width;
  for (uint32_t i = 0; i < count; ++i, out += 2 * Width) {
    StoreSample<Width>(out, QuantiseNearest(first[i], kBits));
    StoreSample<Width>(out + Width, QuantiseNearest(second[i], kBits));
  }
}

// A side with no channels sums to 0, so a plane with one silent side needs no loop of its own.
// Gains 1.0 and 0.5 on samples 0.25 and 0.5 give 0.25 + 0.25 = 0.5.
double Sum(const MixedSide& side, uint32_t i) {
  double sum = 0;
  for (int k = 0; k < side.count; ++k) sum += side.gains[k] * double(side.channels[k][i]);
  return sum;
}

template <int Width>
void MixPairs(const MixedSide& first, const MixedSide& second, uint32_t count, uint8_t* out) {
  constexpr uint32_t kBits = 8 * Width;
  for (uint32_t i = 0; i < count; ++i, out += 2 * Width) {
    StoreSample<Width>(out, QuantiseNearest(Sum(first, i), kBits));
    StoreSample<Width>(out + Width, QuantiseNearest(Sum(second, i), kBits));
  }
}

}  // namespace

void MixFloatPairsScalar(const MixedSide& first, const MixedSide& second, uint32_t count,
                         uint32_t bits, uint8_t* out) {
  if (bits == 16) {
    MixPairs<2>(first, second, count, out);
  } else {
    MixPairs<3>(first, second, count, out);
  }
}

void WriteFloatPairsScalar(const float* first, const float* second, uint32_t count, uint32_t bits,
                           uint8_t* out) {
  // The depth is tested once, ahead of the loop; any value but 16 takes the 3-byte form.
  if (bits == 16) {
    WritePairs<2>(first, second, count, out);
  } else {
    WritePairs<3>(first, second, count, out);
  }
}

void WriteInt32PairsScalar(const int32_t* first, const int32_t* second, uint32_t count,
                           uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i, out += 6) {
    // The shift drops the low 8 bits without rounding: 0x12345678 is stored as 0x123456, and -1
    // stays -1.
    StoreSample<3>(out, first[i] >> 8);
    StoreSample<3>(out + 3, second[i] >> 8);
  }
}

FloatMixWriter SelectFloatMixWriter() {
#if defined(__x86_64__) || defined(__i386__)
  if (PairWriterHasAvx2()) return MixFloatPairsAvx2;
#endif
#if defined(__SSE2__)
  return MixFloatPairsSse2;
#else
  return MixFloatPairsScalar;
#endif
}

void WriteInt16PairsScalar(const int16_t* first, const int16_t* second, uint32_t count,
                           uint32_t bits, uint8_t* out) {
  // `bits` must be 16 or 24 here: 20 would advance 4 bytes a pair while the branch below stores 6,
  // so pairs would overlap.
  const size_t width = bits / 8;
  for (uint32_t i = 0; i < count; ++i, out += 2 * width) {
    if (bits == 16) {
      StoreSample<2>(out, first[i]);
      StoreSample<2>(out + 2, second[i]);
    } else {
      StoreSample<3>(out, WidenInt16(first[i], 24));
      StoreSample<3>(out + 3, WidenInt16(second[i], 24));
    }
  }
}

void WriteInt32PairsAt16Scalar(const int32_t* first, const int32_t* second, uint32_t count,
                               uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i, out += 4) {
    StoreSample<2>(out, NarrowInt32To16(first[i]));
    StoreSample<2>(out + 2, NarrowInt32To16(second[i]));
  }
}

void WriteInt16Pairs(const int16_t* first, const int16_t* second, uint32_t count, uint32_t bits,
                     uint8_t* out) {
#if defined(__SSE2__)
  WriteInt16PairsSse2(first, second, count, bits, out);
#else
  WriteInt16PairsScalar(first, second, count, bits, out);
#endif
}

void WriteInt32PairsAt16(const int32_t* first, const int32_t* second, uint32_t count,
                         uint8_t* out) {
#if defined(__SSE2__)
  WriteInt32PairsAt16Sse2(first, second, count, out);
#else
  WriteInt32PairsAt16Scalar(first, second, count, out);
#endif
}

// A 32-bit x86 build without SSE2 can still get the AVX2 form, since that test does not depend on
// the build's own instruction set.
Int32PairWriter SelectInt32PairWriter() {
#if defined(__x86_64__) || defined(__i386__)
  if (PairWriterHasAvx2()) return WriteInt32PairsAvx2;
#endif
#if defined(__SSE2__)
  return WriteInt32PairsSse2;
#else
  return WriteInt32PairsScalar;
#endif
}

FloatPairWriter SelectFloatPairWriter() {
#if defined(__x86_64__) || defined(__i386__)
  if (PairWriterHasAvx2()) return WriteFloatPairsAvx2;
#endif
#if defined(__SSE2__)
  return WriteFloatPairsSse2;
#else
  return WriteFloatPairsScalar;
#endif
}

}  // namespace kelto
