// The windowing of the synthesis filterbank sixteen outputs at a time, on processors with AVX2. The
// 256-bit unpacking works within each 128-bit half, so the window's pairs are laid out here in the
// order in which the halves take them. It gives exactly what WindowScalar gives.
#include "codecs/mpeg/polyphase_synthesis.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>

namespace kelto {
namespace {

constexpr uint32_t kSegmentLength = 64;
constexpr uint32_t kSegmentStride = 128;
constexpr uint32_t kSecondVector = 96;
constexpr uint32_t kLanes = 16;
constexpr uint32_t kGroups = kSynthesisSubbands / kLanes;

// For each segment and group of sixteen outputs j0..j0+15: the pairs of j0..3 and j0+8..11 (the
// low unpacking), then those of j0+4..7 and j0+12..15 (the high one).
using Avx2Window = std::array<int16_t, kWindowTableLength>;

Avx2Window BuildAvx2Window() {
  const SynthesisWindowTable& window = PolyphaseWindow();
  Avx2Window laid{};
  size_t at = 0;
  for (uint32_t k = 0; k < kWindowSegments; ++k) {
    for (uint32_t group = 0; group < kGroups; ++group) {
      for (const uint32_t first : {0u, 8u, 4u, 12u}) {
        for (uint32_t j = first; j < first + 4; ++j) {
          const uint32_t output = group * kLanes + j;
          laid[at++] = window[k * kSegmentLength + 2 * output];
          laid[at++] = window[k * kSegmentLength + 2 * output + 1];
        }
      }
    }
  }
  return laid;
}

const Avx2Window kAvx2Window = BuildAvx2Window();

struct Lanes {
  __m256i low, high;
};

[[gnu::target("avx2")]] inline Lanes Segment(const int16_t* ring, uint32_t offset, uint32_t k,
                                             uint32_t group) {
  const uint32_t first = (offset + group * kLanes + kSegmentStride * k) % kSynthesisRing;
  const uint32_t second = (first + kSecondVector) % kSynthesisRing;
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ring + first));
  const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ring + second));
  const int16_t* w = kAvx2Window.data() + (k * kGroups + group) * 2 * kLanes;
  return {_mm256_madd_epi16(_mm256_unpacklo_epi16(v, v2),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))),
          _mm256_madd_epi16(_mm256_unpackhi_epi16(v, v2),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + kLanes)))};
}

template <int Shift>
[[gnu::target("avx2")]] inline __m256i Accumulate(__m256i a, __m256i t, __m256i u) {
  return _mm256_add_epi32(_mm256_srai_epi32(a, Shift), _mm256_add_epi32(t, u));
}

}  // namespace

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

[[gnu::target("avx2")]] void WindowAvx2(const int16_t* ring, uint32_t offset, const int16_t*,
                                        int16_t* pcm) {
  const __m256i rounding = _mm256_set1_epi32(1 << 21);
  for (uint32_t group = 0; group < kGroups; ++group) {
    Lanes t[kWindowSegments];
    for (uint32_t k = 0; k < kWindowSegments; ++k) t[k] = Segment(ring, offset, k, group);
    __m256i low = _mm256_add_epi32(rounding, _mm256_add_epi32(t[0].low, t[7].low));
    __m256i high = _mm256_add_epi32(rounding, _mm256_add_epi32(t[0].high, t[7].high));
    low = Accumulate<4>(low, t[6].low, t[1].low);
    high = Accumulate<4>(high, t[6].high, t[1].high);
    low = Accumulate<2>(low, t[2].low, t[5].low);
    high = Accumulate<2>(high, t[2].high, t[5].high);
    low = Accumulate<3>(low, t[4].low, t[3].low);
    high = Accumulate<3>(high, t[4].high, t[3].high);
    const __m256i samples =
        _mm256_packs_epi32(_mm256_srai_epi32(low, 13), _mm256_srai_epi32(high, 13));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm + group * kLanes), samples);
  }
}

}  // namespace kelto
#endif
