// Writing a block of decoded rows as interleaved 24-bit PCM, for the usual layouts in which the
// first two, six or eight slots of a row go to consecutive places of its frame: with each row's
// top 24 bits (no output shift, so no clamp), the extremes over the block and each slot's parity,
// which the peak check and the lossless check take. The plain form defines the result; the SSE2
// and AVX2 forms, where the processor has them, give the same bytes and figures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto {

inline constexpr int kThdPackSlots = 8;

struct ThdPackedBlock {
  const int32_t (*rows)[kThdPackSlots];
  uint32_t count;
  // Slots above this one count as 0 in the extremes and the parity, and none above it is written.
  int lastSlot;
  uint8_t* out;  // the first row's first sample
  size_t frameBytes;
};

struct ThdPackStats {
  int32_t smallest = 0;  // both start at 0
  int32_t largest = 0;
  std::array<uint32_t, kThdPackSlots> parity{};  // the XOR of each slot's samples
};

// Writes slots 0 to `channels` - 1 (2, 6 or 8) of every row, and adds the block's figures to
// `stats`. Stereo (2) needs lastSlot below 2. Only the bytes of the written samples are touched.
using ThdPackRowsFn = void (*)(int channels, const ThdPackedBlock& block, ThdPackStats& stats);

void ThdPackRowsPlain(int channels, const ThdPackedBlock& block, ThdPackStats& stats);

// Null where the build has no SSE2.
ThdPackRowsFn ThdPackRowsSse2();

// Null where the processor has no AVX2.
ThdPackRowsFn ThdPackRowsAvx2();

// The fastest form there is.
ThdPackRowsFn ThdPackRows();

}  // namespace kelto
