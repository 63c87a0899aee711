// The inner sum of a matrix: for each row, the eight channel slots times the matrix's coefficients.
// The plain form defines the result; the SSE2 and AVX2 forms, where the processor has them, give
// the same. The SSE2 form sums in double precision, which holds each product and sum exactly: every
// product is below 2^46 and the sum below 2^49. The AVX2 form sums in 64-bit integers.
#pragma once

#include <cstdint>

namespace kelto {

inline constexpr int kThdMatrixSlots = 8;

using ThdMatrixSumsFn = void (*)(const int32_t (*rows)[kThdMatrixSlots], uint32_t count,
                                 const int32_t* coeff, int64_t* sums);

void ThdMatrixSumsPlain(const int32_t (*rows)[kThdMatrixSlots], uint32_t count,
                        const int32_t* coeff, int64_t* sums);

// Null where the build has no SSE2.
ThdMatrixSumsFn ThdMatrixSumsSse2();

// Null where the processor has no AVX2.
ThdMatrixSumsFn ThdMatrixSumsAvx2();

// The fastest form there is.
ThdMatrixSumsFn ThdMatrixSums();

// A matrix's output channel straight from its sums, where it adds no noise and bypasses no LSBs:
// for each row, the sum's bits from 22 up, as 32 bits, moved up by 8 and masked by `keep`, into
// slot `out`. Each row's sum is taken before its slot is written.
using ThdMatrixOutputFn = void (*)(int32_t (*rows)[kThdMatrixSlots], uint32_t count,
                                   const int32_t* coeff, int out, uint32_t keep);

void ThdMatrixOutputPlain(int32_t (*rows)[kThdMatrixSlots], uint32_t count, const int32_t* coeff,
                          int out, uint32_t keep);

// Null where the processor has no AVX2.
ThdMatrixOutputFn ThdMatrixOutputAvx2();

}  // namespace kelto
