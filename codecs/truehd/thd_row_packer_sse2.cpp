// The row packer four samples to a register: each sample's low three bytes are gathered with
// shifts and masks of the two 64-bit halves, and the extremes kept with compares, as SSE2 has no
// 32-bit minimum or maximum.
#include "codecs/truehd/thd_row_packer.h"

#ifdef __SSE2__
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#endif

namespace kelto {

#ifdef __SSE2__
namespace {

struct Figures {
  __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128(), bits = _mm_setzero_si128();
  void Add(__m128i v) {
    const __m128i below = _mm_cmpgt_epi32(low, v), above = _mm_cmpgt_epi32(v, high);
    low = _mm_or_si128(_mm_and_si128(below, v), _mm_andnot_si128(below, low));
    high = _mm_or_si128(_mm_and_si128(above, v), _mm_andnot_si128(above, high));
    bits = _mm_xor_si128(bits, v);
  }
};

void Extremes(const Figures& f, ThdPackStats& stats) {
  alignas(16) int32_t low[4], high[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(low), f.low);
  _mm_store_si128(reinterpret_cast<__m128i*>(high), f.high);
  for (int k = 0; k < 4; ++k) {
    stats.smallest = std::min(stats.smallest, low[k]);
    stats.largest = std::max(stats.largest, high[k]);
  }
}

// The used slots among four from `first`: all bits where the slot is at most `last`.
__m128i UsedFrom(int first, int last) {
  return _mm_cmpgt_epi32(_mm_set1_epi32(last + 1),
                         _mm_setr_epi32(first, first + 1, first + 2, first + 3));
}

__m128i Load(const int32_t* four) {
  return _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)), 8);
}

// The low three bytes of each of four samples, in order, in the low twelve bytes.
__m128i Pack(__m128i v) {
  const __m128i pairs =
      _mm_or_si128(_mm_and_si128(v, _mm_set1_epi64x(0xFFFFFF)),
                   _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0xFFFFFF000000)));
  return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

void Store4(uint8_t* at, __m128i v) {
  const int32_t word = _mm_cvtsi128_si32(v);
  std::memcpy(at, &word, 4);
}

void Store2(uint8_t* at, __m128i v) {
  const auto half = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
  std::memcpy(at, &half, 2);
}

template <int Channels>
void PackEight(const ThdPackedBlock& block, ThdPackStats& stats) {
  const __m128i used_low = UsedFrom(0, block.lastSlot), used_high = UsedFrom(4, block.lastSlot);
  Figures low, high;
  uint8_t* frame = block.out;
  for (uint32_t i = 0; i < block.count; ++i, frame += block.frameBytes) {
    const __m128i a = _mm_and_si128(Load(block.rows[i]), used_low);
    const __m128i b = _mm_and_si128(Load(block.rows[i] + 4), used_high);
    low.Add(a);
    high.Add(b);
    const __m128i packed_b = Pack(b);
    // Sixteen bytes, of which the next store overwrites the last four.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame), Pack(a));
    if constexpr (Channels == 8) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(frame + 12), packed_b);
      Store4(frame + 20, _mm_srli_si128(packed_b, 8));
    } else {
      Store4(frame + 12, packed_b);
      Store2(frame + 16, _mm_srli_si128(packed_b, 4));
    }
  }
  Extremes(low, stats);
  Extremes(high, stats);
  alignas(16) uint32_t bits[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(bits), low.bits);
  _mm_store_si128(reinterpret_cast<__m128i*>(bits + 4), high.bits);
  for (int c = 0; c < kThdPackSlots; ++c) stats.parity[c] ^= bits[c];
}

// Two frames to a register, where they lie one after the other; an odd last row goes the plain way.
void PackStereo(const ThdPackedBlock& block, ThdPackStats& stats) {
  const int first_used = block.lastSlot >= 0 ? -1 : 0, second_used = block.lastSlot >= 1 ? -1 : 0;
  const __m128i used = _mm_setr_epi32(first_used, second_used, first_used, second_used);
  Figures f;
  uint8_t* frame = block.out;
  const uint32_t pairs = block.count / 2;
  for (uint32_t p = 0; p < pairs; ++p, frame += 12) {
    const int32_t* first = block.rows[2 * p];
    const int32_t* second = block.rows[2 * p + 1];
    const __m128i rows =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
    const __m128i v = _mm_and_si128(_mm_srai_epi32(rows, 8), used);
    f.Add(v);
    const __m128i packed = Pack(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(frame), packed);
    Store4(frame + 8, _mm_srli_si128(packed, 8));
  }
  Extremes(f, stats);
  alignas(16) uint32_t bits[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(bits), f.bits);
  stats.parity[0] ^= bits[0] ^ bits[2];
  stats.parity[1] ^= bits[1] ^ bits[3];
  if (block.count % 2) {
    ThdPackedBlock last = block;
    last.rows += block.count - 1;
    last.count = 1;
    last.out = frame;
    ThdPackRowsPlain(2, last, stats);
  }
}

void PackRowsSse2(int channels, const ThdPackedBlock& block, ThdPackStats& stats) {
  if (channels == 8) return PackEight<8>(block, stats);
  if (channels == 6) return PackEight<6>(block, stats);
  if (channels == 2 && block.frameBytes == 6 && block.lastSlot < 2) {
    return PackStereo(block, stats);
  }
  ThdPackRowsPlain(channels, block, stats);
}

}  // namespace

ThdPackRowsFn ThdPackRowsSse2() { return &PackRowsSse2; }
#else
ThdPackRowsFn ThdPackRowsSse2() { return nullptr; }
#endif

}  // namespace kelto
