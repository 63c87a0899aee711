#include "codecs/ac3/matrix_surround_decoder.h"

#include <algorithm>
#include <cmath>

namespace kelto {

namespace {

using Rates = std::array<MatrixSurroundDecoder::RateCoefficients, 3>;

// Indexed by the rate code: 48, 44.1 and 32 kHz. The envelope pair is 1.25/fs and its complement,
// the steering pair exp(−8/(0.0025·fs)) and its complement, the balance step
// (1/√2 − 0.546576867)·8/(10·fs), the hold 7.5·fs blocks and the look-ahead 2 × 5 ms of frames.
constexpr Rates kRates = {{
    {{0.226534312, 0.187758256, 0.176786571, 0.353573142, 0.176786571},
     {-1.770839276, 0.773085703, 0.923165903, -1.771962489, 0.848796586},
     2.6041e-05,
     0.999973959,
     0.064493015,
     0.935506985,
     2.6754985666666676e-06,
     360000,
     480},
    {{0.411880695, 0.208514226, 0.202549365, 0.40509873, 0.202549365},
     {-1.752862449, 0.755497064, 0.917156803, -1.754179756, 0.837022953},
     2.8344e-05,
     0.999971656,
     0.069992249,
     0.930007751,
     2.9121072834467128e-06,
     330750,
     440},
    {{1.318972591, 0.500956233, 0.352491103, 0.704982206, 0.352491103},
     {-1.673334673, 0.678114619, 0.890609982, -1.675724646, 0.785114664},
     3.9062e-05,
     0.999960938,
     0.095162582,
     0.904837418,
     4.01324785e-06,
     240000,
     320},
}};

const MatrixSurroundDecoder::RateCoefficients& RateFor(uint32_t sample_rate) {
  switch (sample_rate) {
    case 44100:
      return kRates[1];
    case 32000:
      return kRates[2];
    default:
      return kRates[0];
  }
}

// Bit c for each column c that a configuration writes.
constexpr std::array<uint8_t, 8> kColumnsWritten = {
    0b00101,  // 1+1: left, right
    0b00010,  // 1/0: centre
    0b00101,  // 2/0
    0b00111,  // 3/0
    0b01101,  // 2/1
    0b01111,  // 3/1
    0b11101,  // 2/2
    0b11111,  // 3/2
};

constexpr double kInitialInputGain = 0.707106781;
constexpr double kInitialCancellation = 0.0707106781;

}  // namespace

bool MatrixWritesColumn(MatrixOutputConfig config, size_t column) {
  return column < kMatrixColumns &&
         (kColumnsWritten[static_cast<size_t>(config) & 7] >> column & 1) != 0;
}

size_t MatrixSurroundDecoder::Run(const std::array<MatrixInput, kInputs>& in,
                                  const std::array<MatrixOutput, kMatrixColumns>& out,
                                  MatrixOutputConfig config, uint32_t sample_rate, size_t samples) {
  samples = std::min({samples, in[kMatrixLeft].Frames(), in[kMatrixRight].Frames()});
  for (size_t c = 0; c < kMatrixColumns; ++c)
    if (MatrixWritesColumn(config, c) && !out[c].samples.empty())
      samples = std::min(samples, out[c].Frames());
  const size_t blocks = samples / kBlockFrames;

  Configure(in, out, config, sample_rate);
  for (size_t b = 0; b < blocks; ++b) {
    ProcessBlock();
    SteerBlock();
  }
  return blocks * kBlockFrames;
}

void MatrixSurroundDecoder::InitialiseOnce() {
  lowpass_left_ = shaping_left_ = lowpass_right_ = shaping_right_ = {};
  envelopes_ = {};
  matrix_ = increments_ = {};
  delay_ = {};
  delay_read_ = 0;
  steering_ = {};
  steering_.cancel_left = steering_.cancel_right = kInitialCancellation;
  steering_.cancel_centre = steering_.cancel_surround = kInitialCancellation;
  steering_.input_left = steering_.input_right = kInitialInputGain;
  initialised_ = true;
}

void MatrixSurroundDecoder::Configure(const std::array<MatrixInput, kInputs>& in,
                                      const std::array<MatrixOutput, kMatrixColumns>& out,
                                      MatrixOutputConfig config, uint32_t sample_rate) {
  if (!initialised_) InitialiseOnce();
  in_left_at_ = in_right_at_ = 0;
  out_at_ = {};
  in_left_ = in[kMatrixLeft].samples.data();
  in_left_stride_ = in[kMatrixLeft].stride;
  in_right_ = in[kMatrixRight].samples.data();
  in_right_stride_ = in[kMatrixRight].stride;
  for (size_t c = 0; c < kMatrixColumns; ++c) {
    const bool write = MatrixWritesColumn(config, c) && !out[c].samples.empty();
    out_[c] = write ? out[c].samples.data() : nullptr;
    out_stride_[c] = out[c].stride;
  }
  config_ = config;
  output_gain_ = 1.0;
  rate_ = &RateFor(sample_rate);
}

void MatrixSurroundDecoder::ProcessBlock() {
  ReadInput();
  FilterControl();
  Detect();
  DelayInput();
  ApplyMatrix();
  WriteOutput();
}

// The totals, balanced by the input gains, feed both the audio path and the control path.
void MatrixSurroundDecoder::ReadInput() {
  for (size_t i = 0; i < kBlockFrames; ++i) {
    const double left = Saturate(in_left_[in_left_at_] * steering_.input_left);
    in_left_at_ += in_left_stride_;
    const double right = Saturate(in_right_[in_right_at_] * steering_.input_right);
    in_right_at_ += in_right_stride_;
    block_in_[i] = {left, right};
    control_left_[i] = left;
    control_right_[i] = right;
  }
}

// The steering listens to the middle and upper frequencies, where direction is heard; bass would
// only pull it about. The four sections are independent recursions, so they run side by side
// sample by sample (the same results as one section over the block after the other).
void MatrixSurroundDecoder::FilterControl() {
  const RateCoefficients& c = *rate_;
  for (size_t i = 0; i < kBlockFrames; ++i) {
    const double left = SaturatingBiquadStep(control_left_[i], c.lowpass, lowpass_left_);
    const double right = SaturatingBiquadStep(control_right_[i], c.lowpass, lowpass_right_);
    control_left_[i] = SaturatingBiquadStep(left, c.shaping, shaping_left_);
    control_right_[i] = SaturatingBiquadStep(right, c.shaping, shaping_right_);
  }
}

// The four directions are the two totals, their sum (centre) and their difference (surround).
// Each envelope follows its direction after that direction's own cancellation: the steering loop
// closes here.
void MatrixSurroundDecoder::Detect() {
  const MatrixSteering& s = steering_;
  for (size_t i = 0; i < kBlockFrames; ++i) {
    const double l = control_left_[i];
    const double r = control_right_[i];
    const double c = Saturate(0.5 * l + 0.5 * r);
    const double sur = Saturate(0.5 * r - 0.5 * l);
    const std::array<double, 4> cancelled = {
        Saturate(l - l * s.cancel_left), Saturate(r - r * s.cancel_right),
        Saturate(c - c * s.cancel_centre), Saturate(sur - sur * s.cancel_surround)};
    for (size_t e = 0; e < envelopes_.size(); ++e)
      envelopes_[e] = Saturate(std::fabs(cancelled[e]) * rate_->envelope_attack +
                               rate_->envelope_hold * envelopes_[e]);
  }
}

// The audio waits 5 ms so that the steering has already turned when a sound arrives.
void MatrixSurroundDecoder::DelayInput() {
  constexpr uint16_t kMask = kDelayEntries - 1;
  for (auto& pair : block_in_) {
    for (double& value : pair) {
      delay_[(delay_read_ + rate_->lookahead) & kMask] = value;
      value = delay_[delay_read_];
      delay_read_ = (delay_read_ + 1) & kMask;
    }
  }
}

// Each sample uses the matrix of the block start plus one increment per sample before it, so the
// coefficients glide to their new targets without a step.
void MatrixSurroundDecoder::ApplyMatrix() {
  std::array<double, 10>& m = matrix_;
  for (size_t i = 0; i < kBlockFrames; ++i) {
    const double left = block_in_[i][0];
    const double right = block_in_[i][1];
    auto& column = block_out_[i];
    column[kMatrixLeft] = Saturate(right * m[1] + left * m[0]);
    column[kMatrixCentre] = Saturate(right * m[3] + left * m[2]);
    column[kMatrixRight] = Saturate(right * m[5] + left * m[4]);
    column[kMatrixLeftSurround] = Saturate(right * m[7] + left * m[6]);
    // The surround rows come out in opposite polarity: the right one is inverted back.
    column[kMatrixRightSurround] = Saturate(-(left * m[8]) - right * m[9]);
    column[5] = 0.0;
    for (size_t k = 0; k < m.size(); ++k) m[k] = Saturate(m[k] + increments_[k]);
  }
}

void MatrixSurroundDecoder::WriteOutput() {
  for (size_t c = 0; c < kMatrixColumns; ++c) {
    double* out = out_[c];
    if (out == nullptr) continue;
    size_t at = out_at_[c];
    for (size_t i = 0; i < kBlockFrames; ++i, at += out_stride_[c])
      out[at] = Saturate(output_gain_ * block_out_[i][c]);
    out_at_[c] = at;
  }
}

}  // namespace kelto
