// The 25 mixing kernels: one template over the input and the output width.
#pragma once

#include <cstdint>

#include "postproc/mixer/mix_kernel.h"
#include "postproc/mixer/sample_container.h"

namespace kelto {

template <int InBits, int OutBits>
class MixKernel final : public MixSingleChannelSample {
 public:
  using In = SampleContainer<InBits>;
  using Out = SampleContainer<OutBits>;
  using Acc = typename Out::Acc;

  void Mix(const uint8_t* previous, const uint8_t* current, int32_t phase, int32_t period,
           uint8_t* destination, int32_t gain) const override {
    const int64_t a = In::Widen(previous);
    const int64_t b = In::Widen(current);
    const int64_t v = (a * (period - phase) + b * phase) / period;
    Out::AddWrapping(destination, v * gain);
  }

  void Accumulate(const MixRun& run) const override {
    if constexpr (kNarrowProducts) {
      if (run.gain >= 0 && run.gain <= kUnityGain) {
        const int32_t gain = run.gain;
        return StridedPass(run, [gain](const uint8_t* in) {
          return static_cast<Acc>((In::Value(in) * gain) >> kNarrowShift);
        });
      }
    }
    const int64_t gain = run.gain;
    StridedPass(run, [gain](const uint8_t* in) {
      return static_cast<Acc>(Out::Narrow(int64_t{In::Widen(in)} * gain));
    });
  }

  void AccumulateResampled(const MixRun& run, const ResampleStep& step) const override {
    const uint8_t* in = run.input;
    Acc* acc = static_cast<Acc*>(run.acc);
    const size_t in_stride = run.input_stride;
    const size_t acc_stride = run.acc_stride;
    const int64_t gain = run.gain;
    const int32_t advance = step.step;
    const int32_t period = step.period;
    int32_t phase = step.phase;
    for (size_t m = run.frames; m != 0; --m) {
      int64_t v = In::Widen(in);
      if (phase != 0) {
        const int64_t b = In::Widen(in + in_stride);
        v = (v * (period - phase) + b * phase) / period;
      }
      *acc += static_cast<Acc>(Out::Narrow(v * gain));
      acc += acc_stride;
      for (phase += advance; phase >= period; phase -= period) in += in_stride;
    }
  }

 private:
  // A sample of at most 16 bits times a gain of at most unity fits in 32 bits, and when the output
  // keeps no more bits than the widened sample has, (x << w) * g >> s is x * g >> (s - w) exactly:
  // the high bits of the product then come from a 32-bit multiplication, the cheaper one.
  static constexpr int kNarrowShift = Out::kShift - In::kWidenShift;
  static constexpr bool kNarrowProducts = InBits <= 16 && kNarrowShift >= 0;

  // Adds contribution(input) of each frame of the run. The run's fields are copied out first: the
  // stores into the accumulators could otherwise alias them, and every iteration would load them
  // again. Four frames a step leave the loop's own bookkeeping out of three iterations in four.
  template <class Contribution>
  static void StridedPass(const MixRun& run, Contribution contribution) {
    const uint8_t* in = run.input;
    Acc* acc = static_cast<Acc*>(run.acc);
    const size_t in_stride = run.input_stride;
    const size_t acc_stride = run.acc_stride;
    size_t m = run.frames;
    for (; m >= 4; m -= 4) {
      for (size_t k = 0; k < 4; ++k) acc[k * acc_stride] += contribution(in + k * in_stride);
      in += 4 * in_stride;
      acc += 4 * acc_stride;
    }
    for (; m != 0; --m) {
      *acc += contribution(in);
      in += in_stride;
      acc += acc_stride;
    }
  }
};

using MixSingleChannelSample_8_8 = MixKernel<8, 8>;
using MixSingleChannelSample_8_16 = MixKernel<8, 16>;
using MixSingleChannelSample_8_20 = MixKernel<8, 20>;
using MixSingleChannelSample_8_24 = MixKernel<8, 24>;
using MixSingleChannelSample_8_32 = MixKernel<8, 32>;
using MixSingleChannelSample_16_8 = MixKernel<16, 8>;
using MixSingleChannelSample_16_16 = MixKernel<16, 16>;
using MixSingleChannelSample_16_20 = MixKernel<16, 20>;
using MixSingleChannelSample_16_24 = MixKernel<16, 24>;
using MixSingleChannelSample_16_32 = MixKernel<16, 32>;
using MixSingleChannelSample_20_8 = MixKernel<20, 8>;
using MixSingleChannelSample_20_16 = MixKernel<20, 16>;
using MixSingleChannelSample_20_20 = MixKernel<20, 20>;
using MixSingleChannelSample_20_24 = MixKernel<20, 24>;
using MixSingleChannelSample_20_32 = MixKernel<20, 32>;
using MixSingleChannelSample_24_8 = MixKernel<24, 8>;
using MixSingleChannelSample_24_16 = MixKernel<24, 16>;
using MixSingleChannelSample_24_20 = MixKernel<24, 20>;
using MixSingleChannelSample_24_24 = MixKernel<24, 24>;
using MixSingleChannelSample_24_32 = MixKernel<24, 32>;
using MixSingleChannelSample_32_8 = MixKernel<32, 8>;
using MixSingleChannelSample_32_16 = MixKernel<32, 16>;
using MixSingleChannelSample_32_20 = MixKernel<32, 20>;
using MixSingleChannelSample_32_24 = MixKernel<32, 24>;
using MixSingleChannelSample_32_32 = MixKernel<32, 32>;

}  // namespace kelto
