// The matrixing of four rows at once, one row to a lane of the vector. It gives exactly what
// MatrixSubbands gives for each row: the same operations in the same order, lane by lane.
#include "codecs/mpeg/polyphase_synthesis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>

#include "codecs/mpeg/dct32.h"

namespace kelto {
namespace {

struct Lanes {
  __m128 value;
  Lanes operator+(Lanes other) const { return {_mm_add_ps(value, other.value)}; }
  Lanes operator-(Lanes other) const { return {_mm_sub_ps(value, other.value)}; }
  Lanes operator*(Lanes other) const { return {_mm_mul_ps(value, other.value)}; }
};

// Saturates and rounds (to nearest, ties to even, the processor's default) each lane.
__m128i RoundToSamples(__m128 x) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  return _mm_cvtps_epi32(clamped);
}

}  // namespace

// V[i] as for MatrixSubbands, for the four rows side by side; then turned row by row, four
// values of each at a time.
void StoreMatrixRows(const __m128* x, int16_t (*v)[kMatrixOutputs]) {
  __m128 lanes[kMatrixOutputs];
  const __m128 sign = _mm_set1_ps(-0.0f);
  for (uint32_t i = 0; i < 16; ++i) lanes[i] = x[16 + i];
  lanes[16] = _mm_setzero_ps();
  for (uint32_t i = 17; i < 48; ++i) lanes[i] = _mm_xor_ps(x[48 - i], sign);
  for (uint32_t i = 48; i < kMatrixOutputs; ++i) lanes[i] = _mm_xor_ps(x[i - 48], sign);
  for (uint32_t i = 0; i < kMatrixOutputs; i += 8) {
    __m128 a0 = lanes[i], a1 = lanes[i + 1], a2 = lanes[i + 2], a3 = lanes[i + 3];
    __m128 b0 = lanes[i + 4], b1 = lanes[i + 5], b2 = lanes[i + 6], b3 = lanes[i + 7];
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const __m128 first[kMatrixRows] = {a0, a1, a2, a3};
    const __m128 second[kMatrixRows] = {b0, b1, b2, b3};
    for (uint32_t row = 0; row < kMatrixRows; ++row) {
      const __m128i eight =
          _mm_packs_epi32(RoundToSamples(first[row]), RoundToSamples(second[row]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&v[row][i]), eight);
    }
  }
}

void MatrixRowsSse2(const float (*subbands)[kMatrixRows], int16_t (*v)[kMatrixOutputs]) {
  Lanes in[kSynthesisSubbands], x[kSynthesisSubbands];
  for (uint32_t k = 0; k < kSynthesisSubbands; ++k) in[k] = {_mm_loadu_ps(subbands[k])};
  Dct2<kSynthesisSubbands>(in, x, [](float f) { return Lanes{_mm_set1_ps(f)}; });
  __m128 values[kSynthesisSubbands];
  for (uint32_t k = 0; k < kSynthesisSubbands; ++k) values[k] = x[k].value;
  StoreMatrixRows(values, v);
}

}  // namespace kelto
#endif
