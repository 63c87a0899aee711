// The pairs eight a step, on processors with AVX2. It gives exactly what WriteFloatPairsScalar
// gives, in single precision for the reasons that the SSE2 form gives.
#include "codecs/libav/pcm_pairs.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kelto {
namespace {

constexpr uint32_t kStep = 8;
constexpr int kPairBytes16 = 4;
constexpr int kPairBytes24 = 6;

struct Scale {
  __m256 top, bottom, highest;
};

[[gnu::target("avx2")]] Scale ScaleOf(uint32_t bits) {
  const auto top = float(1 << (bits - 1));
  return {_mm256_set1_ps(top), _mm256_set1_ps(-top), _mm256_set1_ps(top - 1)};
}

// Eight samples from eight floats. The maximum takes the bottom for not a number, as the scalar
// comparison does.
[[gnu::target("avx2")]] inline __m256i QuantiseEight(const float* x, const Scale& s) {
  __m256 v = _mm256_mul_ps(_mm256_loadu_ps(x), s.top);
  v = _mm256_min_ps(_mm256_max_ps(v, s.bottom), s.highest);
  return _mm256_cvtps_epi32(v);
}

}  // namespace

bool PairWriterHasAvx2() { return __builtin_cpu_supports("avx2"); }

[[gnu::target("avx2")]] void WriteFloatPairsAvx2(const float* first, const float* second,
                                                 uint32_t count, uint32_t bits, uint8_t* out) {
  const Scale s = ScaleOf(bits);
  uint32_t i = 0;
  if (bits == 16) {
    // Within each 128-bit half the unpacking pairs four samples of each channel, and the packing
    // keeps the halves apart, so the eight pairs come out in order.
    for (; i + kStep <= count; i += kStep, out += kStep * kPairBytes16) {
      const __m256i a = QuantiseEight(first + i, s), b = QuantiseEight(second + i, s);
      const __m256i pairs =
          _mm256_packs_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pairs);
    }
  } else {
    // The low three bytes of each 32-bit lane into bytes 0 to 11 of each half. Each 16-byte store
    // runs four bytes past its twelve; a later pair is always there to take them, so the last step
    // is left to the scalar form.
    const __m256i pack = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    for (; i + kStep < count; i += kStep, out += kStep * kPairBytes24) {
      const __m256i a = QuantiseEight(first + i, s), b = QuantiseEight(second + i, s);
      const __m256i low = _mm256_shuffle_epi8(_mm256_unpacklo_epi32(a, b), pack);
      const __m256i high = _mm256_shuffle_epi8(_mm256_unpackhi_epi32(a, b), pack);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(low));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(low, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), _mm256_extracti128_si256(high, 1));
    }
  }
  WriteFloatPairsScalar(first + i, second + i, count - i, bits, out);
}

[[gnu::target("avx2")]] void WriteInt32PairsAvx2(const int32_t* first, const int32_t* second,
                                                 uint32_t count, uint8_t* out) {
  // As for floats, each store's last four bytes are written again by the next.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  uint32_t i = 0;
  for (; i + kStep < count; i += kStep, out += kStep * kPairBytes24) {
    const __m256i a =
        _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i)), 8);
    const __m256i b =
        _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + i)), 8);
    // Within each 128-bit half: the pairs of its four samples.
    const __m256i low =
        _mm256_shuffle_epi8(_mm256_unpacklo_epi32(a, b), _mm256_broadcastsi128_si256(pack));
    const __m256i high =
        _mm256_shuffle_epi8(_mm256_unpackhi_epi32(a, b), _mm256_broadcastsi128_si256(pack));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(low, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), _mm256_extracti128_si256(high, 1));
  }
  WriteInt32PairsScalar(first + i, second + i, count - i, out);
}

}  // namespace kelto
#endif
