/*
 * Multiplies rows of eight channel slots by a matrix's coefficients in portable code, and picks
 * the fastest available form of that sum for callers.
 */
#include "codecs/truehd/thd_matrix_sums.h"

namespace kelto {

void ThdMatrixSumsPlain(const int32_t (*rows)[kThdMatrixSlots], uint32_t count,
                        const int32_t* coeff, int64_t* sums) {
  for (uint32_t i = 0; i < count; ++i) {
    int64_t acc = 0;
    // Widening before the multiply keeps the product from overflowing 32 bits.
    for (int c = 0; c < kThdMatrixSlots; ++c) acc += int64_t{rows[i][c]} * coeff[c];
    sums[i] = acc;
  }
}

void ThdMatrixOutputPlain(int32_t (*rows)[kThdMatrixSlots], uint32_t count, const int32_t* coeff,
                          int out, uint32_t keep) {
  for (uint32_t i = 0; i < count; ++i) {
    int64_t sum = 0;
    ThdMatrixSumsPlain(rows + i, 1, coeff, &sum);
    // A coefficient of 1 << 14 returns its slot with the low 8 bits cleared, before keep is
    // applied.
    rows[i][out] = static_cast<int32_t>((static_cast<uint32_t>(sum >> 22) << 8) & keep);
  }
}

ThdMatrixSumsFn ThdMatrixSums() {
  // Chosen on the first call and kept.
  static const ThdMatrixSumsFn best = ThdMatrixSumsAvx2()   ? ThdMatrixSumsAvx2()
                                      : ThdMatrixSumsSse2() ? ThdMatrixSumsSse2()
                                                            : &ThdMatrixSumsPlain;
  return best;
}

}  // namespace kelto
