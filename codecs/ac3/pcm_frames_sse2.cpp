// Four frames a step: each pair of channels becomes one 32-bit word a frame, and the words of the
// pairs are interleaved by shuffles into whole 16-byte stores. It writes what storing each sample
// in turn writes.
#include "codecs/ac3/pcm_frames.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kStep = 4;
constexpr uint32_t kMaxPairs = 4;

// The samples of channels 2p and 2p + 1 of four frames, as one word a frame.
inline __m128i PairWords(const int32_t* const* blocks, uint32_t p, uint32_t i) {
  const __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[2 * p] + i));
  const __m128i odd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[2 * p + 1] + i));
  return _mm_or_si128(_mm_and_si128(even, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(odd, 16));
}

inline void Store(uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
inline void Store(uint8_t* at, __m128 v) { Store(at, _mm_castps_si128(v)); }

// Frames i to i + 3 of `Pairs` words each.
template <uint32_t Pairs>
void WriteStep(const __m128i (&w)[kMaxPairs], uint8_t* out) {
  if constexpr (Pairs == 1) {
    Store(out, w[0]);
  } else if constexpr (Pairs == 2) {
    Store(out, _mm_unpacklo_epi32(w[0], w[1]));
    Store(out + 16, _mm_unpackhi_epi32(w[0], w[1]));
  } else if constexpr (Pairs == 3) {
    // A0 B0 C0 A1 | B1 C1 A2 B2 | C2 A3 B3 C3
    const __m128 ab_low = _mm_castsi128_ps(_mm_unpacklo_epi32(w[0], w[1]));
    const __m128 ab_high = _mm_castsi128_ps(_mm_unpackhi_epi32(w[0], w[1]));
    const __m128 ca_low = _mm_castsi128_ps(_mm_unpacklo_epi32(w[2], w[0]));
    const __m128 ca_high = _mm_castsi128_ps(_mm_unpackhi_epi32(w[2], w[0]));
    const __m128 bc_low = _mm_castsi128_ps(_mm_unpacklo_epi32(w[1], w[2]));
    const __m128 bc_high = _mm_castsi128_ps(_mm_unpackhi_epi32(w[1], w[2]));
    Store(out, _mm_shuffle_ps(ab_low, ca_low, _MM_SHUFFLE(3, 0, 1, 0)));
    Store(out + 16, _mm_shuffle_ps(bc_low, ab_high, _MM_SHUFFLE(1, 0, 3, 2)));
    Store(out + 32, _mm_shuffle_ps(ca_high, bc_high, _MM_SHUFFLE(3, 2, 3, 0)));
  } else {
    const __m128i t0 = _mm_unpacklo_epi32(w[0], w[1]), t1 = _mm_unpacklo_epi32(w[2], w[3]);
    const __m128i t2 = _mm_unpackhi_epi32(w[0], w[1]), t3 = _mm_unpackhi_epi32(w[2], w[3]);
    Store(out, _mm_unpacklo_epi64(t0, t1));
    Store(out + 16, _mm_unpackhi_epi64(t0, t1));
    Store(out + 32, _mm_unpacklo_epi64(t2, t3));
    Store(out + 48, _mm_unpackhi_epi64(t2, t3));
  }
}

template <uint32_t Pairs>
uint32_t WriteFrames(const int32_t* const* blocks, uint32_t count, uint8_t* out) {
  constexpr uint32_t kStepBytes = kStep * Pairs * 4;
  uint32_t i = 0;
  for (; i + kStep <= count; i += kStep, out += kStepBytes) {
    __m128i words[kMaxPairs];
    for (uint32_t p = 0; p < Pairs; ++p) words[p] = PairWords(blocks, p, i);
    WriteStep<Pairs>(words, out);
  }
  return i;
}

}  // namespace

uint32_t WritePairedFrames16Sse2(const int32_t* const* blocks, uint32_t channels, uint32_t count,
                                 uint8_t* out) {
  switch (channels) {
    case 2:
      return WriteFrames<1>(blocks, count, out);
    case 4:
      return WriteFrames<2>(blocks, count, out);
    case 6:
      return WriteFrames<3>(blocks, count, out);
    case 8:
      return WriteFrames<4>(blocks, count, out);
    default:
      return 0;
  }
}

}  // namespace kelto
#endif
