// Dynamic range control: the peak of each block sets a gain through a curve of the compression
// mode, and the gain, held from block to block, scales the samples.
//
// Levels and gains are in units of a third of a doubling (about 2 dB): g units scale by 2^(g/3).
#pragma once

#include <cstdint>

#include "postproc/audio_post_processor.h"

namespace kelto {

enum class DrcMode : uint32_t {
  kOff = 0,
  kRaiseQuiet = 1,
  kLowerLoud = 2,
  kBoth = 3,
};

// The fast approximations that the stage computes with.
double DrcLog2(double x);
double DrcExp2(double x);

// The level of a block whose peak, left-justified to 32 bits, is `peak`: full scale is -3, a peak
// of 1 is -96, silence -168.
double DrcLevel(int64_t peak);

// The gain that the mode's curve gives a block of `level`.
double DrcTargetGain(DrcMode mode, double level);

class PostProc_DRC final : public AudioPostProcessor {
 public:
  // As the factory makes it, the mode is off and every block passes unchanged.
  PostProc_DRC(const AudioFormatRecord& input, const AudioFormatRecord& output, size_t block_bytes,
               DrcMode mode = DrcMode::kOff);

  std::optional<size_t> Process() override;

  double HeldGain() const { return held_gain_; }

 private:
  int64_t BlockPeak(ConstBytes samples) const;
  void Scale(Bytes samples) const;

  size_t block_bytes_;
  double held_gain_ = 0.0;
  DrcMode mode_;
};

}  // namespace kelto
