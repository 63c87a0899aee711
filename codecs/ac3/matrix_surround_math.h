// The numeric primitives of the matrix surround decoder. Its signal and control paths work on
// samples of full scale ±1.0 and keep every intermediate result within the range of a 16-bit
// fraction, so the steering behaves the same whatever the level of the programme.
#pragma once

#include <cstddef>
#include <span>

namespace kelto {

// The largest value below 1.0 that a 16-bit fraction holds, as the decoder rounds it.
inline constexpr double kFractionMax = 0.999969;
inline constexpr double kFractionMin = -1.0;

// Limits x to the range of a 16-bit fraction; values within it, both ends included, pass unchanged.
constexpr double Saturate(double x) {
  if (x > 1.0) return kFractionMax;
  if (x < -1.0) return kFractionMin;
  return x;
}

// One second-order section y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2.
struct BiquadCoefficients {
  double a1, a2, b0, b1, b2;
};

struct BiquadHistory {
  double y1 = 0, y2 = 0, x1 = 0, x2 = 0;
};

// One sample through the section. The saturated output is also what the recursion feeds back, so
// a section driven into overload recovers instead of ringing at a level it cannot hold.
inline double SaturatingBiquadStep(double x, const BiquadCoefficients& c, BiquadHistory& h) {
  double y = -c.a1 * h.y1 - c.a2 * h.y2 + c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2;
  h.x2 = h.x1;
  h.x1 = x;
  y = Saturate(y);
  h.y2 = h.y1;
  h.y1 = y;
  return y;
}

// Filters `block` in place.
inline void SaturatingBiquad(std::span<double> block, const BiquadCoefficients& c,
                             BiquadHistory& h) {
  for (double& sample : block) sample = SaturatingBiquadStep(sample, c, h);
}

// log2(x) / 16 for 0 < x < 1, by a quadratic over the mantissa: 0 for x at full scale, −1.0 at
// and below 2^−16.
double LevelToLog(double x);

// 2^(16·y), the inverse of LevelToLog, for −1 ≤ y ≤ 0.
double LogToLevel(double y);

}  // namespace kelto
