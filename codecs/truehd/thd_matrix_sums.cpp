#include "codecs/truehd/thd_matrix_sums.h"

namespace kelto {

void ThdMatrixSumsPlain(const int32_t (*rows)[kThdMatrixSlots], uint32_t count,
                        const int32_t* coeff, int64_t* sums) {
  for (uint32_t i = 0; i < count; ++i) {
    int64_t acc = 0;
    for (int c = 0; c < kThdMatrixSlots; ++c) acc += int64_t{rows[i][c]} * coeff[c];
    sums[i] = acc;
  }
}

ThdMatrixSumsFn ThdMatrixSums() {
  static const ThdMatrixSumsFn best = ThdMatrixSumsAvx2()   ? ThdMatrixSumsAvx2()
                                      : ThdMatrixSumsSse2() ? ThdMatrixSumsSse2()
                                                            : &ThdMatrixSumsPlain;
  return best;
}

}  // namespace kelto
