// Four frames a step, on processors with AVX2: the channel pairs' samples are interleaved as 64-bit
// units into whole frames of 32-bit samples, and each four of those are packed by one byte shuffle
// into the twelve bytes of their 3-byte samples and stored as sixteen, the next store writing the
// extra four again. It writes what storing each sample in turn writes.
#include "codecs/ac3/pcm_frames.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kStep = 4;
constexpr uint32_t kMaxPairs = 4;
constexpr int kPackedBytes = 12;

// Four 32-bit samples as their low three bytes each, in the low twelve bytes.
[[gnu::target("avx2")]] inline __m128i Pack24(__m128i samples) {
  return _mm_shuffle_epi8(samples,
                          _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

// Two 64-bit units, each the low (0) or high (1) half of a vector.
template <int FirstHalf, int SecondHalf>
[[gnu::target("avx2")]] inline __m128i Units(__m128i first, __m128i second) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(first), _mm_castsi128_pd(second),
                                         FirstHalf | SecondHalf << 1));
}

// Frames i to i + 3 of `Pairs` channel pairs. pairs[p][h] holds pair p's two samples of frames
// 2h and 2h + 1; the frames' samples in order are the units (p, f) for each frame f and pair p.
template <uint32_t Pairs, int Shift, uint32_t Unit = 0>
[[gnu::target("avx2")]] inline void WriteUnits(const __m128i (&pairs)[kMaxPairs][2], uint8_t* out) {
  if constexpr (Unit < kStep * Pairs) {
    constexpr uint32_t kFirstFrame = Unit / Pairs, kFirstPair = Unit % Pairs;
    constexpr uint32_t kSecondFrame = (Unit + 1) / Pairs, kSecondPair = (Unit + 1) % Pairs;
    const __m128i samples = Units<kFirstFrame % 2, kSecondFrame % 2>(
        pairs[kFirstPair][kFirstFrame / 2], pairs[kSecondPair][kSecondFrame / 2]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + Unit / 2 * kPackedBytes),
                     Pack24(_mm_slli_epi32(samples, Shift)));
    WriteUnits<Pairs, Shift, Unit + 2>(pairs, out);
  }
}

template <uint32_t Pairs, int Shift>
[[gnu::target("avx2")]] uint32_t WriteFrames(const int32_t* const* blocks, uint32_t count,
                                             uint8_t* out) {
  constexpr uint32_t kStepBytes = kStep * Pairs * 2 * 3;
  uint32_t i = 0;
  for (; i + kStep < count; i += kStep, out += kStepBytes) {
    __m128i pairs[kMaxPairs][2];
    for (uint32_t p = 0; p < Pairs; ++p) {
      const __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[2 * p] + i));
      const __m128i odd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[2 * p + 1] + i));
      pairs[p][0] = _mm_unpacklo_epi32(even, odd);
      pairs[p][1] = _mm_unpackhi_epi32(even, odd);
    }
    WriteUnits<Pairs, Shift>(pairs, out);
  }
  return i;
}

template <int Shift>
[[gnu::target("avx2")]] uint32_t WriteFramesOf(const int32_t* const* blocks, uint32_t channels,
                                               uint32_t count, uint8_t* out) {
  switch (channels) {
    case 2:
      return WriteFrames<1, Shift>(blocks, count, out);
    case 4:
      return WriteFrames<2, Shift>(blocks, count, out);
    case 6:
      return WriteFrames<3, Shift>(blocks, count, out);
    case 8:
      return WriteFrames<4, Shift>(blocks, count, out);
    default:
      return 0;
  }
}

}  // namespace

bool FrameWriterHasAvx2() { return __builtin_cpu_supports("avx2"); }

uint32_t WriteFrames24Avx2(const int32_t* const* blocks, uint32_t channels, uint32_t count,
                           int shift, uint8_t* out) {
  switch (shift) {
    case 0:
      return WriteFramesOf<0>(blocks, channels, count, out);
    case 4:
      return WriteFramesOf<4>(blocks, channels, count, out);
    default:
      return 0;
  }
}

}  // namespace kelto
#endif
