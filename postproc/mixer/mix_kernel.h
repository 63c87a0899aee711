// Mixing kernels: one route's samples, interpolated between two input frames, scaled by a Q16 gain
// and added into the output, converting the sample width on the way.
//
// Sample containers: 8 bits are one unsigned byte in offset binary (silence 0x80); 16 bits are
// signed little-endian; 20 and 24 bits are three bytes of two's complement, the value
// left-justified in the 24 bits, so the two behave alike; 32 bits are signed little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/bytes.h"

namespace kelto {

// Q16 gains: 0x10000 is unity.
inline constexpr int32_t kUnityGain = 0x10000;

// A run of output frames that one route adds into the mixer's accumulators. The accumulators hold
// each output sample as a wider integer at the output's own scale (MixAccumulatorBytes), and are
// narrowed, saturating, once every route has added its part (StoreMixedSamples).
struct MixRun {
  const uint8_t* input;  // this route's sample in the input frame of the run's first output
  size_t input_stride;   // bytes from one input frame to the next
  void* acc;             // this route's output channel in the run's first output frame
  size_t acc_stride;     // accumulators from one output frame to the next
  size_t frames;         // output frames
  int32_t gain;
};

// Where the resampler stands: output frame m of a run lies `phase` / `period` of the way from
// input frame j to j + 1, and each output frame moves `step` / `period` input frames on.
struct ResampleStep {
  int32_t phase;
  int32_t step;    // the input rate
  int32_t period;  // the output rate
};

class MixSingleChannelSample {
 public:
  MixSingleChannelSample() = default;
  MixSingleChannelSample(const MixSingleChannelSample&) = delete;
  MixSingleChannelSample& operator=(const MixSingleChannelSample&) = delete;
  virtual ~MixSingleChannelSample() = default;

  // Adds into `destination` the value phase / period of the way from `previous` to `current`,
  // scaled by gain / 65536. The narrowing takes the product's high bits (toward minus infinity)
  // and the sum wraps at the output width. 0 <= phase < period.
  virtual void Mix(const uint8_t* previous, const uint8_t* current, int32_t phase, int32_t period,
                   uint8_t* destination, int32_t gain) const = 0;

  // The same contribution for a run of frames at equal rates: each output takes its input frame
  // whole, so nothing is divided.
  virtual void Accumulate(const MixRun& run) const = 0;

  // The same contribution for a run of resampled frames. An output at phase 0 reads only its own
  // input frame, so a run may end on the last frame that has arrived.
  virtual void AccumulateResampled(const MixRun& run, const ResampleStep& step) const = 0;
};

// Null for a pair of widths outside {8, 16, 20, 24, 32}.
std::unique_ptr<MixSingleChannelSample> CreateMixKernel(uint32_t input_bits, uint32_t output_bits);

// The bytes of one accumulator for an output of `bits`: 8 for 32 bits, 4 for the narrower widths.
size_t MixAccumulatorBytes(uint32_t bits);

// Silence in the output's own accumulators is 0; these move a block between them and the output
// bytes. Storing saturates at the output width.
void LoadMixedSamples(uint32_t bits, ConstBytes samples, void* acc);
void StoreMixedSamples(uint32_t bits, const void* acc, Bytes samples);

}  // namespace kelto
