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

// A mix is summed in double precision, as the scalar form sums it, and rounded by the same shift.
struct DoubleScale {
  __m256d top, bottom, highest, shift;
};

[[gnu::target("avx2")]] DoubleScale DoubleScaleOf(uint32_t bits) {
  const double top = double(1 << (bits - 1));
  return {_mm256_set1_pd(top), _mm256_set1_pd(-top), _mm256_set1_pd(top - 1),
          _mm256_set1_pd(kRoundingShift)};
}

// Four samples from four sums; the low 32 bits of each shifted number are the sample.
[[gnu::target("avx2")]] inline __m128i QuantiseFour(__m256d x, const DoubleScale& s) {
  __m256d v = _mm256_mul_pd(x, s.top);
  v = _mm256_min_pd(_mm256_max_pd(v, s.bottom), s.highest);
  const __m256i shifted = _mm256_castpd_si256(_mm256_add_pd(v, s.shift));
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(shifted, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// Eight samples of a side's mix: each channel's product added in turn, lane by lane.
[[gnu::target("avx2")]] inline __m256i MixEight(const MixedSide& side, uint32_t i,
                                                const DoubleScale& s) {
  if (side.count == 0) return _mm256_setzero_si256();
  __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
  for (int k = 0; k < side.count; ++k) {
    const float* x = side.channels[k] + i;
    const __m256d gain = _mm256_set1_pd(side.gains[k]);
    low = _mm256_add_pd(low, _mm256_mul_pd(gain, _mm256_cvtps_pd(_mm_loadu_ps(x))));
    high = _mm256_add_pd(high, _mm256_mul_pd(gain, _mm256_cvtps_pd(_mm_loadu_ps(x + 4))));
  }
  return _mm256_setr_m128i(QuantiseFour(low, s), QuantiseFour(high, s));
}

// Eight pairs of 16-bit samples, or of 24-bit ones with four bytes written past the last pair.
// Within each 128-bit half the unpacking pairs four samples of each side, and the packing keeps
// the halves apart, so the pairs come out in order.
[[gnu::target("avx2")]] inline void StoreEight(__m256i first, __m256i second, uint32_t bits,
                                               uint8_t* out) {
  const __m256i low = _mm256_unpacklo_epi32(first, second);
  const __m256i high = _mm256_unpackhi_epi32(first, second);
  if (bits == 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packs_epi32(low, high));
    return;
  }
  const __m256i pack = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  const __m256i packed_low = _mm256_shuffle_epi8(low, pack);
  const __m256i packed_high = _mm256_shuffle_epi8(high, pack);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed_low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(packed_high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(packed_low, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), _mm256_extracti128_si256(packed_high, 1));
}

}  // namespace

bool PairWriterHasAvx2() { return __builtin_cpu_supports("avx2"); }

[[gnu::target("avx2")]] void WriteFloatPairsAvx2(const float* first, const float* second,
                                                 uint32_t count, uint32_t bits, uint8_t* out) {
  const Scale s = ScaleOf(bits);
  const size_t step_bytes = kStep * (bits == 16 ? kPairBytes16 : kPairBytes24);
  const uint32_t last = WideStepsEnd(count, bits);
  uint32_t i = 0;
  for (; i + kStep <= last; i += kStep, out += step_bytes) {
    StoreEight(QuantiseEight(first + i, s), QuantiseEight(second + i, s), bits, out);
  }
  WriteFloatPairsScalar(first + i, second + i, count - i, bits, out);
}

[[gnu::target("avx2")]] void MixFloatPairsAvx2(const MixedSide& first, const MixedSide& second,
                                               uint32_t count, uint32_t bits, uint8_t* out) {
  // Held here, where no sample written can touch them.
  const MixedSide a = first, b = second;
  const DoubleScale s = DoubleScaleOf(bits);
  const size_t step_bytes = kStep * (bits == 16 ? kPairBytes16 : kPairBytes24);
  const uint32_t last = WideStepsEnd(count, bits);
  uint32_t i = 0;
  for (; i + kStep <= last; i += kStep, out += step_bytes) {
    StoreEight(MixEight(a, i, s), MixEight(b, i, s), bits, out);
  }
  MixFloatPairsScalar(first.From(i), second.From(i), count - i, bits, out);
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
