#include "codecs/mpeg/polyphase_synthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "codecs/mpeg/dct32.h"
#include "codecs/mpeg/synthesis_window.h"

namespace kelto {
namespace {

constexpr std::array<uint32_t, kWindowSegments> kSegmentShifts = {9, 5, 3, 0, 0, 3, 5, 9};
constexpr uint32_t kHalfOutputs = kSynthesisSubbands;
constexpr uint32_t kSegmentLength = 2 * kHalfOutputs;
constexpr uint32_t kSegmentStride = 128;  // in the ring: a segment's pair of vectors
constexpr uint32_t kSecondVector = 96;    // the second half of the pair lies this much further
constexpr int32_t kSampleMax = 32767;
constexpr int32_t kSampleMin = -32768;

// The table's coefficients are D x 65536; the window takes D x 16384 x 2^shift.
constexpr uint32_t kWindowTableScaleBits = 2;

// Rounds to the nearest, ties to even, as the processor's conversion does.
int16_t RoundToSample(float value) {
  const float clamped =
      std::clamp(value, static_cast<float>(kSampleMin), static_cast<float>(kSampleMax));
  return static_cast<int16_t>(std::nearbyint(clamped));
}

// Sums that may pass 32 bits wrap, as the packed multiply-add does.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

SynthesisWindowTable BuildWindow() {
  SynthesisWindowTable table{};
  for (uint32_t k = 0; k < kWindowSegments; ++k) {
    for (uint32_t j = 0; j < kHalfOutputs; ++j) {
      for (uint32_t half = 0; half < 2; ++half) {
        const int32_t d = kSynthesisWindow[k * kSegmentLength + j + half * kHalfOutputs];
        // floor(x + 0.5) of D x 16384 x 2^shift
        const int32_t scaled =
            (d * (1 << kSegmentShifts[k]) + (1 << (kWindowTableScaleBits - 1))) >>
            kWindowTableScaleBits;
        table[k * kSegmentLength + 2 * j + half] = static_cast<int16_t>(scaled);
      }
    }
  }
  return table;
}

}  // namespace

uint32_t WindowSegmentShift(uint32_t segment) { return kSegmentShifts[segment]; }

const SynthesisWindowTable& PolyphaseWindow() {
  static const SynthesisWindowTable table = BuildWindow();
  return table;
}

// With X the DCT-II of the subbands, V[i] = X[16 + i] for i < 16, V[16] = 0, -X[48 - i] up to 47
// and -X[i - 48] from 48: the cosine's symmetries about pi / 2 and pi.
void MatrixSubbands(const float* subbands, int16_t* v) {
  float x[kSynthesisSubbands];
  Dct2<kSynthesisSubbands>(subbands, x, [](float f) { return f; });
  for (uint32_t i = 0; i < 16; ++i) v[i] = RoundToSample(x[16 + i]);
  v[16] = 0;
  for (uint32_t i = 17; i < 48; ++i) v[i] = RoundToSample(-x[48 - i]);
  for (uint32_t i = 48; i < kMatrixOutputs; ++i) v[i] = RoundToSample(-x[i - 48]);
}

// The segments are summed from the ends of the window inwards, each partial sum shifted down to the
// next pair's scale; the 2^21 rounds the final 2^13.
void WindowScalar(const int16_t* ring, uint32_t offset, const int16_t* window, int16_t* pcm) {
  for (uint32_t j = 0; j < kHalfOutputs; ++j) {
    int32_t t[kWindowSegments];
    for (uint32_t k = 0; k < kWindowSegments; ++k) {
      const uint32_t first = (offset + j + kSegmentStride * k) % kSynthesisRing;
      const uint32_t second = (first + kSecondVector) % kSynthesisRing;
      const int16_t* w = window + k * kSegmentLength + 2 * j;
      t[k] = WrappingAdd(w[0] * ring[first], w[1] * ring[second]);
    }
    int32_t a = WrappingAdd(1 << 21, WrappingAdd(t[0], t[7]));
    a = WrappingAdd(a >> 4, WrappingAdd(t[6], t[1]));
    a = WrappingAdd(a >> 2, WrappingAdd(t[2], t[5]));
    a = WrappingAdd(a >> 3, WrappingAdd(t[4], t[3]));
    pcm[j] = static_cast<int16_t>(std::clamp(a >> 13, kSampleMin, kSampleMax));
  }
}

void MatrixRowsScalar(const float (*subbands)[kMatrixRows], int16_t (*v)[kMatrixOutputs]) {
  for (uint32_t row = 0; row < kMatrixRows; ++row) {
    float one[kSynthesisSubbands];
    for (uint32_t k = 0; k < kSynthesisSubbands; ++k) one[k] = subbands[k][row];
    MatrixSubbands(one, v[row]);
  }
}

PolyphaseSynthesis::PolyphaseSynthesis() : window_(PolyphaseWindow().data()) {
#if defined(__SSE2__)
  window_function_ = WindowSse2;
#else
  window_function_ = WindowScalar;
#endif
#if defined(__x86_64__) || defined(__i386__)
  if (HasAvx2()) window_function_ = WindowAvx2;
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  eight_rows_ = HasAvx2();
#endif
}

void PolyphaseSynthesis::MatrixEightRows(const float (*first)[kMatrixRows],
                                         const float (*second)[kMatrixRows],
                                         int16_t (*v)[kMatrixOutputs]) const {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  if (eight_rows_) return MatrixRowsAvx2(first, second, v);
#endif
  MatrixRows(first, v);
  MatrixRows(second, v + kMatrixRows);
}

void PolyphaseSynthesis::MatrixRows(const float (*subbands)[kMatrixRows],
                                    int16_t (*v)[kMatrixOutputs]) {
#if defined(__SSE2__)
  MatrixRowsSse2(subbands, v);
#else
  MatrixRowsScalar(subbands, v);
#endif
}

void PolyphaseSynthesis::Reset() {
  for (auto& ring : rings_) ring.fill(0);
  offset_ = 0;
}

void PolyphaseSynthesis::Window(uint32_t channel, const int16_t* v, int16_t* pcm) {
  int16_t* ring = rings_[channel].data();
  std::copy_n(v, kMatrixOutputs, ring + offset_);
  window_function_(ring, offset_, window_, pcm);
}

}  // namespace kelto
