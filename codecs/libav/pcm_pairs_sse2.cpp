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

}  // namespace

void WriteFloatPairsSse2(const float* first, const float* second, uint32_t count, uint32_t bits,
                         uint8_t* out) {
  const Scale s = ScaleOf(bits);
  uint32_t i = 0;
  if (bits == 16) {
    for (; i + kStep <= count; i += kStep, out += kStep * kPairBytes16) {
      const __m128i a = QuantiseFour(first + i, s), b = QuantiseFour(second + i, s);
      const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pairs);
    }
  } else {
    // Each 16-byte store runs four bytes past its twelve; a later pair is always there to take
    // them, so the last step is left to the scalar form.
    for (; i + kStep < count; i += kStep, out += kStep * kPairBytes24) {
      const __m128i a = QuantiseFour(first + i, s), b = QuantiseFour(second + i, s);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Pack24(_mm_unpacklo_epi32(a, b)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), Pack24(_mm_unpackhi_epi32(a, b)));
    }
  }
  WriteFloatPairsScalar(first + i, second + i, count - i, bits, out);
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
