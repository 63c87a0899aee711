/*
 * Packs rows one slot at a time, taking the extremes and parity in the same pass, and picks the
 * packer for the running processor; the AVX2 form hands its leftover stereo rows to the plain one.
 */
#include "codecs/truehd/thd_row_packer.h"

#include <algorithm>

namespace kelto {

void ThdPackRowsPlain(int channels, const ThdPackedBlock& block, ThdPackStats& stats) {
  uint8_t* frame = block.out;
  for (uint32_t i = 0; i < block.count; ++i, frame += block.frameBytes) {
    for (int c = 0; c < kThdPackSlots; ++c) {
      // Arithmetic shift, so the sign stays: 0x12345678 gives 0x123456, stored as 56 34 12.
      const int32_t v = c <= block.lastSlot ? block.rows[i][c] >> 8 : 0;
      stats.smallest = std::min(stats.smallest, v);
      stats.largest = std::max(stats.largest, v);
      stats.parity[c] ^= static_cast<uint32_t>(v);
      // Slots from `channels` to lastSlot still count in the figures.
      if (c < channels) {
        uint8_t* at = frame + 3 * c;
        at[0] = static_cast<uint8_t>(v);
        at[1] = static_cast<uint8_t>(v >> 8);
        at[2] = static_cast<uint8_t>(v >> 16);
      }
    }
  }
}

ThdPackRowsFn ThdPackRows() {
  // Chosen once, at the first call, and never null.
  static const ThdPackRowsFn best = ThdPackRowsAvx2()   ? ThdPackRowsAvx2()
                                    : ThdPackRowsSse2() ? ThdPackRowsSse2()
                                                        : &ThdPackRowsPlain;
  return best;
}

}  // namespace kelto
