// The pairs four a step, on the SSE2 that every x86-64 processor has. It gives exactly what
// WriteFloatPairsScalar gives, though in single precision: a float times a power of two is as
// exact in single precision as in double (or overflows to an infinity, which the clamp takes to the
// same end), both ends of the range are floats, and the conversion rounds half to even as the
// rounding shift does.
#include "codecs/libav/pcm_pairs.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kStep = 4;
constexpr int kPairBytes16 = 4;
constexpr int kPairBytes24 = 6;

struct Scale {
  __m128 top, bottom, highest;
};

Scale ScaleOf(uint32_t bits) {
  const auto top = float(1 << (bits - 1));
  return {_mm_set1_ps(top), _mm_set1_ps(-top), _mm_set1_ps(top - 1)};
}

// Four samples from four floats. The maximum takes the bottom for not a number, as the scalar
// comparison does.
inline __m128i QuantiseFour(const float* x, const Scale& s) {
  __m128 v = _mm_mul_ps(_mm_loadu_ps(x), s.top);
  v = _mm_min_ps(_mm_max_ps(v, s.bottom), s.highest);
  return _mm_cvtps_epi32(v);
}

// The low three bytes of each 32-bit lane, packed into bytes 0 to 11; bytes 12 to 15 are zero.
inline __m128i Pack24(__m128i v) {
  const __m128i low_lanes = _mm_set_epi32(0, -1, 0, -1);
  const __m128i three = _mm_set1_epi32(0x00FFFFFF);
  const __m128i t = _mm_and_si128(v, three);
  // Each 64-bit half: its first sample in bits 0..23, its second in bits 24..47.
  const __m128i halves =
      _mm_or_si128(_mm_and_si128(t, low_lanes), _mm_srli_epi64(_mm_andnot_si128(low_lanes, t), 8));
  const __m128i first_half = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  return _mm_or_si128(_mm_and_si128(halves, first_half),
                      _mm_srli_si128(_mm_andnot_si128(first_half, halves), 2));
}

// Four pairs of 16-bit samples, or of 24-bit ones with four bytes written past the last pair.
inline void StoreFour(__m128i first, __m128i second, uint32_t bits, uint8_t* out) {
  if (bits == 16) {
    const __m128i pairs =
        _mm_packs_epi32(_mm_unpacklo_epi32(first, second), _mm_unpackhi_epi32(first, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pairs);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Pack24(_mm_unpacklo_epi32(first, second)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12),
                     Pack24(_mm_unpackhi_epi32(first, second)));
  }
}

// A mix is summed in double precision, as the scalar form sums it, and rounded by the same shift.
struct DoubleScale {
  __m128d top, bottom, highest, shift;
};

DoubleScale DoubleScaleOf(uint32_t bits) {
  const double top = double(1 << (bits - 1));
  return {_mm_set1_pd(top), _mm_set1_pd(-top), _mm_set1_pd(top - 1), _mm_set1_pd(kRoundingShift)};
}

// Two samples, in the low two 32-bit lanes.
inline __m128i QuantiseTwo(__m128d x, const DoubleScale& s) {
  __m128d v = _mm_mul_pd(x, s.top);
  v = _mm_min_pd(_mm_max_pd(v, s.bottom), s.highest);
  const __m128i shifted = _mm_castpd_si128(_mm_add_pd(v, s.shift));
  return _mm_shuffle_epi32(shifted, _MM_SHUFFLE(3, 1, 2, 0));
}

// Four samples of a side's mix: each channel's product added in turn, lane by lane.
inline __m128i MixFour(const MixedSide& side, uint32_t i, const DoubleScale& s) {
  if (side.count == 0) return _mm_setzero_si128();
  __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
  for (int k = 0; k < side.count; ++k) {
    const __m128 four = _mm_loadu_ps(side.channels[k] + i);
    const __m128d gain = _mm_set1_pd(side.gains[k]);
    low = _mm_add_pd(low, _mm_mul_pd(gain, _mm_cvtps_pd(four)));
    high = _mm_add_pd(high, _mm_mul_pd(gain, _mm_cvtps_pd(_mm_movehl_ps(four, four))));
  }
  return _mm_unpacklo_epi64(QuantiseTwo(low, s), QuantiseTwo(high, s));
}

// Four 32-bit samples rounded half up to 16 bits: the top half, plus the bit below it. What rounds
// past the top is saturated by the packing.
inline __m128i NarrowFour(const int32_t* x) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
  return _mm_add_epi32(_mm_srai_epi32(v, 16),
                       _mm_and_si128(_mm_srli_epi32(v, 15), _mm_set1_epi32(1)));
}

}  // namespace

void MixFloatPairsSse2(const MixedSide& first, const MixedSide& second, uint32_t count,
                       uint32_t bits, uint8_t* out) {
  // Held here, where no sample written can touch them.
  const MixedSide a = first, b = second;
  const DoubleScale s = DoubleScaleOf(bits);
  const size_t step_bytes = kStep * (bits == 16 ? kPairBytes16 : kPairBytes24);
  const uint32_t last = WideStepsEnd(count, bits);
  uint32_t i = 0;
  for (; i + kStep <= last; i += kStep, out += step_bytes) {
    StoreFour(MixFour(a, i, s), MixFour(b, i, s), bits, out);
  }
  MixFloatPairsScalar(first.From(i), second.From(i), count - i, bits, out);
}

void WriteFloatPairsSse2(const float* first, const float* second, uint32_t count, uint32_t bits,
                         uint8_t* out) {
  const Scale s = ScaleOf(bits);
  const size_t step_bytes = kStep * (bits == 16 ? kPairBytes16 : kPairBytes24);
  const uint32_t last = WideStepsEnd(count, bits);
  uint32_t i = 0;
  for (; i + kStep <= last; i += kStep, out += step_bytes) {
    StoreFour(QuantiseFour(first + i, s), QuantiseFour(second + i, s), bits, out);
  }
  WriteFloatPairsScalar(first + i, second + i, count - i, bits, out);
}

void WriteInt16PairsSse2(const int16_t* first, const int16_t* second, uint32_t count, uint32_t bits,
                         uint8_t* out) {
  uint32_t i = 0;
  if (bits == 16) {
    // Eight pairs a step, the two channels' words side by side.
    for (; i + 2 * kStep <= count; i += 2 * kStep, out += 2 * kStep * kPairBytes16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(a, b));
    }
  } else {
    // Four pairs a step: each sample put in the top half of its lane and shifted down, with its
    // sign, to eight bits above the bottom, which is the sample times 256.
    const __m128i zero = _mm_setzero_si128();
    const uint32_t last = WideStepsEnd(count, bits);
    for (; i + kStep <= last; i += kStep, out += kStep * kPairBytes24) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + i));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second + i));
      StoreFour(_mm_srai_epi32(_mm_unpacklo_epi16(zero, a), 8),
                _mm_srai_epi32(_mm_unpacklo_epi16(zero, b), 8), bits, out);
    }
  }
  WriteInt16PairsScalar(first + i, second + i, count - i, bits, out);
}

void WriteInt32PairsAt16Sse2(const int32_t* first, const int32_t* second, uint32_t count,
                             uint8_t* out) {
  uint32_t i = 0;
  for (; i + kStep <= count; i += kStep, out += kStep * kPairBytes16) {
    StoreFour(NarrowFour(first + i), NarrowFour(second + i), 16, out);
  }
  WriteInt32PairsAt16Scalar(first + i, second + i, count - i, out);
}

void WriteInt32PairsSse2(const int32_t* first, const int32_t* second, uint32_t count,
                         uint8_t* out) {
  uint32_t i = 0;
  // As for floats, each store's last four bytes are written again by the next.
  for (; i + kStep < count; i += kStep, out += kStep * kPairBytes24) {
    const __m128i a =
        _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i)), 8);
    const __m128i b =
        _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Pack24(_mm_unpacklo_epi32(a, b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), Pack24(_mm_unpackhi_epi32(a, b)));
  }
  WriteInt32PairsScalar(first + i, second + i, count - i, out);
}

}  // namespace kelto
#endif
