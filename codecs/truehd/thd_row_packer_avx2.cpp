// The row packer on processors with AVX2: a row of eight samples, or four stereo frames, to a
// register; a byte shuffle gathers each half's low three bytes of every sample and a permutation
// joins the halves, so that a row's 24 bytes leave in two exact stores.
#include "codecs/truehd/thd_row_packer.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace kelto {
namespace {

// The running extremes and parity of each lane, all starting at 0.
struct Figures {
  __m256i low, high, bits;
};

[[gnu::target("avx2")]] Figures NoFigures() {
  return {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
}

[[gnu::target("avx2")]] void Add(Figures& f, __m256i v) {
  f.low = _mm256_min_epi32(f.low, v);
  f.high = _mm256_max_epi32(f.high, v);
  f.bits = _mm256_xor_si256(f.bits, v);
}

[[gnu::target("avx2")]] void Extremes(const Figures& f, ThdPackStats& stats, uint32_t (&bits)[8]) {
  alignas(32) int32_t low[8], high[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(low), f.low);
  _mm256_store_si256(reinterpret_cast<__m256i*>(high), f.high);
  _mm256_store_si256(reinterpret_cast<__m256i*>(bits), f.bits);
  for (int k = 0; k < 8; ++k) {
    stats.smallest = std::min(stats.smallest, low[k]);
    stats.largest = std::max(stats.largest, high[k]);
  }
}

// The 24 bytes of eight samples, in order, in the low 24 bytes.
[[gnu::target("avx2")]] __m256i Pack(__m256i v) {
  const __m256i gather = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, gather), join);
}

[[gnu::target("avx2")]] void Store24(uint8_t* at, __m256i packed) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm256_extracti128_si256(packed, 1));
}

template <int Channels>
[[gnu::target("avx2")]] void PackEight(const ThdPackedBlock& block, ThdPackStats& stats) {
  const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(block.lastSlot + 1),
                                          _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  Figures f = NoFigures();
  uint8_t* frame = block.out;
  for (uint32_t i = 0; i < block.count; ++i, frame += block.frameBytes) {
    const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.rows[i]));
    const __m256i v = _mm256_and_si256(_mm256_srai_epi32(row, 8), used);
    Add(f, v);
    const __m256i packed = Pack(v);
    if constexpr (Channels == 8) {
      Store24(frame, packed);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(frame), _mm256_castsi256_si128(packed));
      const auto tail = static_cast<uint16_t>(_mm256_extract_epi16(packed, 8));
      std::memcpy(frame + 16, &tail, 2);
    }
  }
  uint32_t bits[8];
  Extremes(f, stats, bits);
  for (int c = 0; c < kThdPackSlots; ++c) stats.parity[c] ^= bits[c];
}

// Slots 0 and 1 of two rows.
[[gnu::target("avx2")]] __m128i Pair(const ThdPackedBlock& block, uint32_t row) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block.rows[row])),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block.rows[row + 1])));
}

// Four frames to a register, where they lie one after the other; the last rows that make no four
// go the plain way.
[[gnu::target("avx2")]] void PackStereo(const ThdPackedBlock& block, ThdPackStats& stats) {
  const int first_used = block.lastSlot >= 0 ? -1 : 0, second_used = block.lastSlot >= 1 ? -1 : 0;
  const __m256i used = _mm256_setr_epi32(first_used, second_used, first_used, second_used,
                                         first_used, second_used, first_used, second_used);
  Figures f = NoFigures();
  uint8_t* frame = block.out;
  const uint32_t fours = block.count / 4;
  for (uint32_t q = 0; q < fours; ++q, frame += 24) {
    const __m256i rows = _mm256_setr_m128i(Pair(block, 4 * q), Pair(block, 4 * q + 2));
    const __m256i v = _mm256_and_si256(_mm256_srai_epi32(rows, 8), used);
    Add(f, v);
    Store24(frame, Pack(v));
  }
  uint32_t bits[8];
  Extremes(f, stats, bits);
  for (int k = 0; k < 8; k += 2) {
    stats.parity[0] ^= bits[k];
    stats.parity[1] ^= bits[k + 1];
  }
  if (const uint32_t rest = block.count % 4) {
    ThdPackedBlock last = block;
    last.rows += block.count - rest;
    last.count = rest;
    last.out = frame;
    ThdPackRowsPlain(2, last, stats);
  }
}

[[gnu::target("avx2")]] void PackRowsAvx2(int channels, const ThdPackedBlock& block,
                                          ThdPackStats& stats) {
  if (channels == 8) return PackEight<8>(block, stats);
  if (channels == 6) return PackEight<6>(block, stats);
  if (channels == 2 && block.frameBytes == 6 && block.lastSlot < 2) {
    return PackStereo(block, stats);
  }
  ThdPackRowsPlain(channels, block, stats);
}

}  // namespace

ThdPackRowsFn ThdPackRowsAvx2() { return __builtin_cpu_supports("avx2") ? &PackRowsAvx2 : nullptr; }

}  // namespace kelto
#else
namespace kelto {
ThdPackRowsFn ThdPackRowsAvx2() { return nullptr; }
}  // namespace kelto
#endif
