// The 16-bit 5.1 and eight-channel workers four sample frames a step, on the SSE2 that every
// x86-64 processor has. A 16-bit pair is one 32-bit word, so a frame is the words of three or four
// planes side by side: the step turns four words of each plane into four frames, and gives exactly
// what the plain form gives. The last frames, fewer than four, are left to the plain form.
#include "codecs/dts/pcm_interleavers.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kStep = 4;
constexpr size_t kPairBytes = 4;

inline __m128i Load(const uint8_t* plane, uint32_t frame) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + frame * kPairBytes));
}

inline void Store(uint8_t* out, __m128i words) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
}

// Two words of `low` then two of `high`, as the shuffle's four indices pick them.
template <int Pick>
inline __m128i Shuffle(__m128i low, __m128i high) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), Pick));
}

// The planes past the frames already written, for the plain form to finish.
PairPlanes From(const PairPlanes& planes, uint32_t frame) {
  PairPlanes rest{};
  for (size_t p = 0; p < planes.size(); ++p) {
    rest[p] = planes[p] ? planes[p] + frame * kPairBytes : nullptr;
  }
  return rest;
}

}  // namespace

// Frames a0 b0 c0, a1 b1 c1, ... from the words of planes a, b and c: three stores of four words.
size_t InterleaveSurround51_16Sse2(uint32_t frames, uint8_t* out, const PairPlanes& planes) {
  constexpr size_t kFrame = 3 * kPairBytes;
  uint32_t i = 0;
  uint8_t* at = out;
  for (; i + kStep <= frames; i += kStep, at += kStep * kFrame) {
    const __m128i a = Load(planes[0], i), b = Load(planes[1], i), c = Load(planes[2], i);
    const __m128i ab_low = _mm_unpacklo_epi32(a, b);                     // a0 b0 a1 b1
    const __m128i ab_high = _mm_unpackhi_epi32(a, b);                    // a2 b2 a3 b3
    const __m128i ca_low = _mm_unpacklo_epi32(c, a);                     // c0 a0 c1 a1
    const __m128i ca_high = _mm_unpackhi_epi32(c, a);                    // c2 a2 c3 a3
    const __m128i bc_low = _mm_unpacklo_epi32(b, c);                     // b0 c0 b1 c1
    const __m128i bc_high = _mm_unpackhi_epi32(b, c);                    // b2 c2 b3 c3
    Store(at, Shuffle<_MM_SHUFFLE(3, 0, 1, 0)>(ab_low, ca_low));         // a0 b0 c0 a1
    Store(at + 16, Shuffle<_MM_SHUFFLE(1, 0, 3, 2)>(bc_low, ab_high));   // b1 c1 a2 b2
    Store(at + 32, Shuffle<_MM_SHUFFLE(3, 2, 3, 0)>(ca_high, bc_high));  // c2 a3 b3 c3
  }
  InterleaveSurround51_16Plain(frames - i, at, From(planes, i));
  return size_t{frames} * kFrame;
}

// Frames of the four planes' words: a four-by-four transpose.
size_t InterleaveSurround8ch_16Sse2(uint32_t frames, uint8_t* out, const PairPlanes& planes) {
  constexpr size_t kFrame = 4 * kPairBytes;
  uint32_t i = 0;
  uint8_t* at = out;
  for (; i + kStep <= frames; i += kStep, at += kStep * kFrame) {
    const __m128i a = Load(planes[0], i), b = Load(planes[1], i), c = Load(planes[2], i),
                  d = Load(planes[3], i);
    const __m128i ab_low = _mm_unpacklo_epi32(a, b), ab_high = _mm_unpackhi_epi32(a, b);
    const __m128i cd_low = _mm_unpacklo_epi32(c, d), cd_high = _mm_unpackhi_epi32(c, d);
    Store(at, _mm_unpacklo_epi64(ab_low, cd_low));
    Store(at + 16, _mm_unpackhi_epi64(ab_low, cd_low));
    Store(at + 32, _mm_unpacklo_epi64(ab_high, cd_high));
    Store(at + 48, _mm_unpackhi_epi64(ab_high, cd_high));
  }
  InterleaveSurround8ch_16Plain(frames - i, at, From(planes, i));
  return size_t{frames} * kFrame;
}

}  // namespace kelto
#endif
