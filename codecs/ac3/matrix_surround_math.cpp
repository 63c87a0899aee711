#include "codecs/ac3/matrix_surround_math.h"

namespace kelto {

namespace {

// 2^−16, the smallest level the control path tells apart from silence.
constexpr double kLevelFloor = 1.52587890625e-05;

}  // namespace

// The mantissa is normalised to [0.5, 1) by doubling; the quadratic fits log2 over that octave,
// scaled by 1/4, and each doubling takes away one sixteenth.
double LevelToLog(double x) {
  if (x >= kFractionMax) return 0.0;
  if (x <= kLevelFloor) return -1.0;
  int octaves = 0;
  while (x < 0.5) {
    x *= 2;
    ++octaves;
  }
  const double mantissa_log = ((-0.3309498 * x + 0.99642469) * x - 0.6654749) * 0.25;
  return Saturate(mantissa_log - octaves * 0.0625);
}

// The whole octaves of 16·y become halvings; the quadratic gives 2^m for the rest m in [−1, 0).
double LogToLevel(double y) {
  if (y <= -1.0) return kLevelFloor;
  if (y >= 0.0) return kFractionMax;
  const double scaled = 16 * y;
  int octaves = static_cast<int>(-scaled);
  if (scaled + octaves >= 0) --octaves;
  const double m = scaled + octaves;
  double level = (0.1715729 * m + 0.6715729) * m + kFractionMax;
  for (int i = 0; i < octaves; ++i) level *= 0.5;
  return Saturate(level);
}

}  // namespace kelto
