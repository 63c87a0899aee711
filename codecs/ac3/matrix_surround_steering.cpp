// The control stage of the matrix surround decoder: once per block of 8 samples it turns the four
// level envelopes into the matrix that the next block ramps to.
#include <algorithm>
#include <array>

#include "codecs/ac3/matrix_surround_decoder.h"

namespace kelto {

namespace {

using MatrixRow = std::array<double, 10>;

// The matrix is T0 plus T1..T6 scaled by the left, right, centre and surround cancellation gains
// and the left-rear and right-rear weights. Pairs per output column (left input, right input):
// left, centre, right, left surround, right surround (before its inversion).
constexpr MatrixRow kFixed = {0.74, 0.0, 0.524, 0.524, 0.0, 0.74, 0.76, -0.17, -0.17, 0.76};
constexpr std::array<MatrixRow, 6> kSteered = {{
    {0.32, 0.0, -0.54, 0.0, 0.0, 0.0, -0.772, 0.0, 0.192, 0.0},
    {0.0, 0.0, 0.0, -0.54, 0.0, 0.32, 0.0, 0.192, 0.0, -0.772},
    {-0.3813, -0.3813, 0.224, 0.224, -0.3813, -0.3813, -0.293, -0.293, -0.293, -0.293},
    {-0.3849, 0.3849, 0.0, 0.0, 0.3849, -0.3849, 0.0697, -0.0697, -0.0697, 0.0697},
    {-0.285, 0.285, 0.0, 0.0, 0.0, 0.0, 0.351, -0.351, 0.37, -0.37},
    {0.0, 0.0, 0.0, 0.0, 0.285, -0.285, -0.37, 0.37, -0.351, 0.351},
}};

// Keeps log(0) out of the level detection.
constexpr double kEnvelopeFloor = 1.5556349182e-05;
constexpr double kLogScale = 0.795683;
// A difference of 1/128 in log level (about 0.12 dB) is already full steering before expansion.
constexpr double kRatioScale = 128.0;

// Steering expansion: steep near the middle, so that small imbalances steer gently and large
// ones firmly.
constexpr double kExpansionKnee = 0.240714;
constexpr double kExpansionSlope = 2.871432;
constexpr double kOuterSlope = 0.406707;
constexpr double kOuterOffset = 0.593293;

// Cancellation gains in the log domain: −0.24 (about 0.07) with no steering, moving by up to
// 0.2375 each way.
constexpr double kGainSwing = -0.2375;
constexpr double kGainNeutral = -0.24;

constexpr double kRearFrontScale = 0.79;
constexpr double kRearSlope = 1.451;
constexpr double kRearLogSlope = -0.15415;
constexpr double kRearLogOffset = 0.15415;
constexpr double kRearLevelOffset = 0.1798371156511683;  // the level of an idle rear
constexpr double kRearScale = 1.21927;

constexpr double kPhantomCentre = 0.707106781;
constexpr double kRampPerSample = 1.0 / MatrixSurroundDecoder::kBlockFrames;

constexpr double kCentreDominance = 0.87515;
constexpr double kImbalance = 0.00084;
constexpr double kLowestInputGain = 0.546576867;

double LogLevel(double envelope) {
  return Saturate(LevelToLog(Saturate(envelope + kEnvelopeFloor)) * kLogScale);
}

double LimitRatio(double v) { return std::clamp(v, kFractionMin, kFractionMax); }

double Expand(double v) {
  if (v > -kExpansionKnee && v < kExpansionKnee) return Saturate(kExpansionSlope * v);
  return Saturate(v > 0 ? kOuterSlope * v + kOuterOffset : kOuterSlope * v - kOuterOffset);
}

// The weight of sound that is behind (front/rear steering towards −1) and on one side at once:
// `side` is the left/right steering towards that side.
double RearWeight(double rear, double side) {
  double r = std::max(rear, -side);
  r = kRearSlope * r >= 0 ? 0.0 : Saturate(kRearSlope * r);
  const double level = LogToLevel(Saturate(Saturate(kRearLogSlope * r) - kRearLogOffset));
  return Saturate(kRearScale * (level - kRearLevelOffset));
}

}  // namespace

void MatrixSurroundDecoder::SteerBlock() {
  const double left = LogLevel(envelopes_[kEnvLeft]);
  const double right = LogLevel(envelopes_[kEnvRight]);
  const double centre = LogLevel(envelopes_[kEnvCentre]);
  const double surround = LogLevel(envelopes_[kEnvSurround]);
  SteerTowards(LimitRatio((left - right) * kRatioScale),
               LimitRatio((centre - surround) * kRatioScale));
  UpdateCancellation();
  UpdateRearWeights();
  RampMatrix();
  BalanceInputs();
}

void MatrixSurroundDecoder::SteerTowards(double lr_ratio, double cs_ratio) {
  MatrixSteering& s = steering_;
  s.left_right = Saturate(Expand(lr_ratio) * rate_->steer_new + s.left_right * rate_->steer_old);
  s.centre_surround =
      Saturate(Expand(cs_ratio) * rate_->steer_new + s.centre_surround * rate_->steer_old);
  // With no surround speaker to steer to, the rear half of the range has no meaning.
  if (!MatrixWritesColumn(config_, kMatrixLeftSurround) && s.centre_surround <= 0)
    s.centre_surround = 0;
}

// A dominant direction raises its own cancellation, which lowers its envelope and settles the
// loop, and lowers the opposite one's.
void MatrixSurroundDecoder::UpdateCancellation() {
  MatrixSteering& s = steering_;
  double t = Saturate(s.left_right * kGainSwing);
  s.cancel_left = LogToLevel(Saturate(kGainNeutral - t));
  s.cancel_right = LogToLevel(Saturate(t + kGainNeutral));
  t = Saturate(s.centre_surround * kGainSwing);
  s.cancel_centre = LogToLevel(Saturate(kGainNeutral - t));
  s.cancel_surround = LogToLevel(Saturate(t + kGainNeutral));
}

void MatrixSurroundDecoder::UpdateRearWeights() {
  MatrixSteering& s = steering_;
  const double rear = Saturate(s.centre_surround * kRearFrontScale);
  s.rear_left = RearWeight(rear, s.left_right);
  s.rear_right = RearWeight(rear, -s.left_right);
}

void MatrixSurroundDecoder::RampMatrix() {
  const MatrixSteering& s = steering_;
  const std::array<double, 6> weights = {s.cancel_left,     s.cancel_right, s.cancel_centre,
                                         s.cancel_surround, s.rear_left,    s.rear_right};
  MatrixRow target;
  for (size_t k = 0; k < target.size(); ++k) {
    double sum = kFixed[k];
    for (size_t t = 0; t < weights.size(); ++t) sum += kSteered[t][k] * weights[t];
    target[k] = Saturate(sum);
  }
  // With no centre speaker the centre row is shared between left and right as a phantom.
  if (!MatrixWritesColumn(config_, kMatrixCentre)) {
    target[0] = Saturate(target[0] + kPhantomCentre * target[2]);
    target[1] = Saturate(target[1] + kPhantomCentre * target[3]);
    target[4] = Saturate(target[4] + kPhantomCentre * target[2]);
    target[5] = Saturate(target[5] + kPhantomCentre * target[3]);
    target[2] = target[3] = 0;
  }
  if (!MatrixWritesColumn(config_, kMatrixLeftSurround))
    std::fill(target.begin() + 6, target.end(), 0.0);
  for (size_t k = 0; k < target.size(); ++k)
    increments_[k] = Saturate((target[k] - matrix_[k]) * kRampPerSample);
}

// A centre-dominated programme (dialogue) that leans to one side reveals an imbalance of the two
// totals: it is corrected slowly, held for a minute after the dialogue ends, and then undone.
void MatrixSurroundDecoder::BalanceInputs() {
  MatrixSteering& s = steering_;
  const double step = rate_->balance_step;
  if (s.centre_surround >= kCentreDominance) {
    if (s.left_right > kImbalance && s.input_left > kLowestInputGain) {
      s.input_left -= step;
      s.input_right += step;
    } else if (s.left_right < -kImbalance && s.input_right > kLowestInputGain) {
      s.input_left += step;
      s.input_right -= step;
    }
    s.balance_hold = rate_->hold_reload;
  } else if (s.balance_hold > 0) {
    --s.balance_hold;
  } else if (s.input_left > s.input_right) {
    s.input_left -= step;
    s.input_right += step;
  } else if (s.input_left < s.input_right) {
    s.input_left += step;
    s.input_right -= step;
  }
}

}  // namespace kelto
