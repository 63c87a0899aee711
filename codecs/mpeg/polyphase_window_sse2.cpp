// The windowing of the synthesis filterbank with packed 16-bit multiply-adds: eight outputs at a
// time, each product pair (D[64k + j] V, D[64k + j + 32] V') in one 32-bit lane. It gives exactly
// what WindowScalar gives.
#include "codecs/mpeg/polyphase_synthesis.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kSegmentLength = 64;
constexpr uint32_t kSegmentStride = 128;
constexpr uint32_t kSecondVector = 96;
constexpr uint32_t kLanes = 8;

struct Lanes {
  __m128i low, high;  // outputs j..j+3 and j+4..j+7
};

// Gives segment k's share of eight outputs. Interleaving the two vectors puts V beside V', so each
// multiply-add leaves one output's two products summed in its lane.
Lanes Segment(const int16_t* ring, uint32_t offset, const int16_t* window, uint32_t k, uint32_t j) {
  // With offset a multiple of 64 and j a multiple of 8, both starts are multiples of 8, so a load
  // ends at 1024 at the latest and cannot cross the ring's end.
  const uint32_t first = (offset + j + kSegmentStride * k) % kSynthesisRing;
  const uint32_t second = (first + kSecondVector) % kSynthesisRing;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ring + first));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ring + second));
  const int16_t* w = window + k * kSegmentLength + 2 * j;
  return {_mm_madd_epi16(_mm_unpacklo_epi16(v, v2),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))),
          _mm_madd_epi16(_mm_unpackhi_epi16(v, v2),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + kLanes)))};
}

// Brings the running sum down to the scale of the next two segments before adding them.
template <int Shift>
__m128i Accumulate(__m128i a, __m128i t, __m128i u) {
  return _mm_add_epi32(_mm_srai_epi32(a, Shift), _mm_add_epi32(t, u));
}

}  // namespace

void WindowSse2(const int16_t* ring, uint32_t offset, const int16_t* window, int16_t* pcm) {
  // Half of the total shift of 22 bits (4 + 2 + 3 + 13), added once; it reaches the last shift as
  // 1 << 12.
  const __m128i rounding = _mm_set1_epi32(1 << 21);
  for (uint32_t j = 0; j < kSynthesisSubbands; j += kLanes) {
    Lanes t[kWindowSegments];
    for (uint32_t k = 0; k < kWindowSegments; ++k) t[k] = Segment(ring, offset, window, k, j);
    // The outermost segments come first because their coefficients are scaled up most, 2^9 times
    // those of segments 3 and 4; the shifts fit only this order.
    __m128i low = _mm_add_epi32(rounding, _mm_add_epi32(t[0].low, t[7].low));
    __m128i high = _mm_add_epi32(rounding, _mm_add_epi32(t[0].high, t[7].high));
    low = Accumulate<4>(low, t[6].low, t[1].low);
    high = Accumulate<4>(high, t[6].high, t[1].high);
    low = Accumulate<2>(low, t[2].low, t[5].low);
    high = Accumulate<2>(high, t[2].high, t[5].high);
    low = Accumulate<3>(low, t[4].low, t[3].low);
    high = Accumulate<3>(high, t[4].high, t[3].high);
    // Packing saturates to 16 bits and keeps the outputs in order.
    const __m128i samples = _mm_packs_epi32(_mm_srai_epi32(low, 13), _mm_srai_epi32(high, 13));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + j), samples);
  }
}

}  // namespace kelto
#endif
