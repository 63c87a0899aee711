// The polyphase synthesis filterbank of ISO/IEC 11172-3 clause A.2 (figure A.2), in fixed point:
// the matrixing in floating point rounded to 16-bit values, and the windowing in 16-bit products
// summed in 32 bits, two at a time.
#pragma once

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kelto {

inline constexpr uint32_t kSynthesisSubbands = 32;
inline constexpr uint32_t kMatrixOutputs = 64;
inline constexpr uint32_t kSynthesisRing = 1024;  // the sixteen vectors V of figure A.2
inline constexpr uint32_t kWindowSegments = 8;    // of 64 coefficients
inline constexpr uint32_t kWindowTableLength = 512;

// The window, segment by segment as kWindowSegments rows of 32 pairs: for output j, the
// coefficients D[64k + j] and D[64k + j + 32], each times 16384 and times 2^WindowSegmentShift(k)
// so that the small ends of the window keep their precision in 16 bits.
using SynthesisWindowTable = std::array<int16_t, kWindowTableLength>;
const SynthesisWindowTable& PolyphaseWindow();
uint32_t WindowSegmentShift(uint32_t segment);

// V[i] = sum over k of cos((16 + i)(2k + 1) pi / 64) x subbands[k], rounded to the nearest
// integer (ties to even) and saturated to 16 bits. `subbands` carry the factor 16384 already.
void MatrixSubbands(const float* subbands, int16_t* v);

// The same for four rows at once: subbands[k][row] holds subband k of each row, and v[row] gets
// that row's vectors. Each row's result is exactly MatrixSubbands' for it.
inline constexpr uint32_t kMatrixRows = 4;
void MatrixRowsScalar(const float (*subbands)[kMatrixRows], int16_t (*v)[kMatrixOutputs]);
#if defined(__SSE2__)
void MatrixRowsSse2(const float (*subbands)[kMatrixRows], int16_t (*v)[kMatrixOutputs]);
// The rows' vectors from their transforms x[k], which hold subband k's output of each row.
void StoreMatrixRows(const __m128* x, int16_t (*v)[kMatrixOutputs]);
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// Eight rows at once where the processor has AVX2: the four of `first`, then the four of
// `second`, into v[0..7]. Each row's result is exactly MatrixSubbands' for it.
void MatrixRowsAvx2(const float (*first)[kMatrixRows], const float (*second)[kMatrixRows],
                    int16_t (*v)[kMatrixOutputs]);
#endif

// The 32 output samples of the vectors in `ring`, the newest at `offset` (a multiple of 64):
// sum over the sixteen windowed values, times 32768, rounded, saturated to 16 bits.
using WindowFunction = void (*)(const int16_t* ring, uint32_t offset, const int16_t* window,
                                int16_t* pcm);
void WindowScalar(const int16_t* ring, uint32_t offset, const int16_t* window, int16_t* pcm);
#if defined(__SSE2__)
void WindowSse2(const int16_t* ring, uint32_t offset, const int16_t* window, int16_t* pcm);
#endif
#if defined(__x86_64__) || defined(__i386__)
// Sixteen outputs at a time with its own layout of the window, which `window` does not give.
bool HasAvx2();
void WindowAvx2(const int16_t* ring, uint32_t offset, const int16_t* window, int16_t* pcm);
#endif

// The history of each channel, and the step from one row of 32 subband samples to 32 PCM samples.
class PolyphaseSynthesis {
 public:
  static constexpr uint32_t kChannels = 2;

  PolyphaseSynthesis();

  void Reset();

  // Makes room for the next row's vectors, in every channel at once.
  void Advance() { offset_ = (offset_ - kMatrixOutputs) % kSynthesisRing; }

  static void MatrixRows(const float (*subbands)[kMatrixRows], int16_t (*v)[kMatrixOutputs]);

  // Eight rows, those of `first` and then those of `second`, into v[0..7].
  void MatrixEightRows(const float (*first)[kMatrixRows], const float (*second)[kMatrixRows],
                       int16_t (*v)[kMatrixOutputs]) const;

  // Takes one row's vectors `v` into the channel's history and gives its 32 samples.
  void Window(uint32_t channel, const int16_t* v, int16_t* pcm);

 private:
  alignas(16) std::array<std::array<int16_t, kSynthesisRing>, kChannels> rings_{};
  uint32_t offset_ = 0;
  const int16_t* window_;
  WindowFunction window_function_;
  bool eight_rows_ = false;  // the processor matrixes eight rows at once
};

}  // namespace kelto
