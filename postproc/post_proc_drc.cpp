#include "postproc/post_proc_drc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "support/bytes.h"

namespace kelto {
namespace {

struct CurvePoint {
  double level;
  double gain;
};

constexpr std::array<CurvePoint, 2> kCurveOff = {{{-196, 0}, {0, 0}}};
constexpr std::array<CurvePoint, 4> kCurveRaiseQuiet = {{{-196, 12}, {-55, 12}, {-31, 0}, {0, 0}}};
constexpr std::array<CurvePoint, 4> kCurveLowerLoud = {{{-196, 0}, {-26, 0}, {-16, -10}, {0, -25}}};
constexpr std::array<CurvePoint, 6> kCurveBoth = {
    {{-196, 12}, {-55, 12}, {-31, 0}, {-26, 0}, {-16, -10}, {0, -25}}};

std::span<const CurvePoint> Curve(DrcMode mode) {
  switch (mode) {
    case DrcMode::kRaiseQuiet:
      return kCurveRaiseQuiet;
    case DrcMode::kLowerLoud:
      return kCurveLowerLoud;
    case DrcMode::kBoth:
      return kCurveBoth;
    case DrcMode::kOff:
    default:
      return kCurveOff;
  }
}

constexpr double kSilenceLog2 = -24.0;
constexpr double kUnitsPerDoubling = 3.0;
constexpr double kLevelOfUnitPeak = -96.0;
constexpr double kSettled = 0.5;  // units within which the held gain takes the target at once
constexpr int64_t kFullScale = int64_t{1} << 31;

// (sample x gain) >> 32 for a gain of up to 31 bits above its 32 of fraction, in two halves so
// that no product leaves 64 bits.
int64_t ScaleQ32(int32_t sample, int64_t gain) {
  const int64_t whole = gain >> 32;
  const auto fraction = static_cast<int64_t>(static_cast<uint64_t>(gain) & 0xFFFFFFFF);
  return sample * whole + ((sample * fraction) >> 32);
}

}  // namespace

// A cubic through the exact values at 0.5 and 1, after the octave is taken out.
double DrcLog2(double x) {
  if (x <= 0) return kSilenceLog2;
  int octaves = 0;
  for (; x >= 1.0; x /= 2) ++octaves;
  for (; x < 0.5; x *= 2) --octaves;
  return ((1.26964 * x - 4.23) * x + 6.12313) * x - 3.16277 + octaves;
}

double DrcExp2(double x) {
  const double whole = std::floor(x);
  const double f = x - whole;
  double p = 1 + f * (0.693 + f * (0.24156 + f * (0.051736998 + f * 0.013703002)));
  for (int n = static_cast<int>(whole); n > 0; --n) p *= 2;
  for (int n = static_cast<int>(whole); n < 0; ++n) p /= 2;
  return p;
}

double DrcLevel(int64_t peak) {
  return kUnitsPerDoubling * DrcLog2(static_cast<double>(peak)) + kLevelOfUnitPeak;
}

double DrcTargetGain(DrcMode mode, double level) {
  const std::span<const CurvePoint> curve = Curve(mode);
  for (size_t i = 1; i < curve.size(); ++i) {
    if (curve[i].level <= level) continue;
    const CurvePoint& a = curve[i - 1];
    const CurvePoint& b = curve[i];
    if (a.gain == b.gain) return b.gain;
    return a.gain + (level - a.level) * (b.gain - a.gain) / (b.level - a.level);
  }
  return curve.back().gain;
}

PostProc_DRC::PostProc_DRC(const AudioFormatRecord& input, const AudioFormatRecord& output,
                           size_t block_bytes, DrcMode mode)
    : AudioPostProcessor(input, output), block_bytes_(block_bytes), mode_(mode) {}

std::optional<size_t> PostProc_DRC::Process() {
  const Bytes samples = TakePending();
  double target = 0.0;
  if (mode_ != DrcMode::kOff) target = DrcTargetGain(mode_, DrcLevel(BlockPeak(samples)));

  const AudioFormatRecord& format = InputFormat();
  if (std::fabs(target - held_gain_) > kSettled) {
    const double bits_per_second =
        static_cast<double>(format.sampleRate) * format.channels * format.bitsPerSample;
    // The block's duration over 8, in seconds.
    const double r = bits_per_second > 0 ? block_bytes_ / bits_per_second : 0.0;
    held_gain_ += (target - held_gain_) / DrcExp2(4 * r);
  } else {
    held_gain_ = target;
  }
  if (held_gain_ != 0.0) Scale(samples);
  return samples.size();
}

// Negative samples do not raise the peak. A width that is not a multiple of 8 is aligned as if its
// samples stood in the low bits of their bytes; a peak that this carries past full scale counts as
// full scale.
int64_t PostProc_DRC::BlockPeak(ConstBytes samples) const {
  const uint32_t bits = InputFormat().bitsPerSample;
  const uint32_t width = BytesPerSample(bits);
  int64_t peak = 0;
  auto scan = [&]<int Width>() {
    for (size_t at = 0; at + Width <= samples.size(); at += Width) {
      peak = std::max<int64_t>(peak, LoadSample<Width>(samples.data() + at));
    }
    peak <<= 32 - 8 * Width;
  };
  WithSampleWidth(width, scan);
  if (bits == 0) return 0;
  peak <<= 7 - (bits - 1) % 8;
  return std::min(peak, kFullScale);
}

// A gain above 0 units can carry a sample past its width; such a sample saturates.
void PostProc_DRC::Scale(Bytes samples) const {
  const double factor = held_gain_ >= 0 ? DrcExp2(held_gain_ / kUnitsPerDoubling)
                                        : 1 / DrcExp2(-held_gain_ / kUnitsPerDoubling);
  const auto gain = static_cast<int64_t>(factor * 4294967296.0);
  auto scale = [&]<int Width>() {
    constexpr int64_t kMax = (int64_t{1} << (8 * Width - 1)) - 1;
    for (size_t at = 0; at + Width <= samples.size(); at += Width) {
      uint8_t* sample = samples.data() + at;
      const int64_t scaled = ScaleQ32(LoadSample<Width>(sample), gain);
      StoreSample<Width>(sample, static_cast<int32_t>(std::clamp(scaled, -kMax - 1, kMax)));
    }
  };
  WithSampleWidth(BytesPerSample(InputFormat().bitsPerSample), scale);
}

}  // namespace kelto
