// An active matrix decoder for the AC-3 path: it recovers left, centre, right and a surround pair
// from a two-channel matrix-encoded programme (left total, right total), steering its matrix
// towards the dominant direction so that each sound comes from one place.
//
// The AC-3 decoder calls it on its double-precision channel buffers, in place, between decoding
// and the conversion to PCM, for two jobs:
//
//   Up-mixing stereo (or mono, or another small layout) to five speakers:
//     in[kMatrixLeft] = left buffer, in[kMatrixRight] = right buffer (both the centre buffer for
//     mono); out[c] = the buffer of speaker c for each column c. Config k3_2 writes all five;
//     k2_2 all but the centre, whose share it folds into left and right, and so leaves a source's
//     own centre alone; k3_0 the front three, leaving a source's own surrounds alone.
//
//   Extracting a back-surround channel from the surround pair of a 3/2 programme:
//     in[kMatrixLeft] = out[kMatrixLeft] = left surround, in and out[kMatrixRight] = right
//     surround; with a back pair: config k2_2, out[kMatrixLeftSurround] and
//     out[kMatrixRightSurround] = the back pair; with a back centre: config k3_0,
//     out[kMatrixCentre] = the back centre.
//
// A call site, for the up-mix of a stereo frame of `blocks` audio blocks to 5.1:
//
//   std::array<MatrixInput, MatrixSurroundDecoder::kInputs> in{};
//   std::array<MatrixOutput, kMatrixColumns> out{};
//   in[kMatrixLeft].samples = out[kMatrixLeft].samples = left;  // std::span<double>, 1536
//   in[kMatrixRight].samples = out[kMatrixRight].samples = right;
//   out[kMatrixCentre].samples = centre;
//   out[kMatrixLeftSurround].samples = left_surround;
//   out[kMatrixRightSurround].samples = right_surround;
//   matrix.Run(in, out, MatrixOutputConfig::k3_2, sample_rate, blocks * 256);
//
// A call decodes `samples` samples of each channel, the frame's own length (256 per audio block:
// an E-AC-3 frame of one, two or three blocks is shorter than 1536 and must be passed as such, or
// the decoder runs over stale audio). It works in blocks of 8 samples; the last samples % 8 are
// neither read nor written. Outputs may share buffers with the inputs: each block reads its
// inputs before it writes.
//
// Every call continues the same filters, envelopes, steering, input balance and 5 ms look-ahead
// delay, whatever its rate or configuration; there is no reset. The first 5 ms after construction
// come out silent, as the delay and the matrix start empty. It takes no lock and allocates
// nothing: the owner calls it under its own lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/ac3/matrix_surround_math.h"

namespace kelto {

// The output columns of the matrix, and the slots of the input and output arrays of Run.
enum MatrixColumn : size_t {
  kMatrixLeft = 0,
  kMatrixCentre = 1,
  kMatrixRight = 2,
  kMatrixLeftSurround = 3,
  kMatrixRightSurround = 4,
  kMatrixColumns = 6,  // a sixth column exists and is always silent
};

// Which columns a call writes, numbered as the audio coding modes of ATSC A/52 (5.4.2.3).
enum class MatrixOutputConfig : uint8_t {
  kDualMono = 0,  // left, right
  kMono = 1,      // centre
  kStereo = 2,    // left, right
  k3_0 = 3,       // left, centre, right
  k2_1 = 4,       // left, right, left surround
  k3_1 = 5,       // left, centre, right, left surround
  k2_2 = 6,       // left, right, left surround, right surround
  k3_2 = 7,       // all five
};

// Is column `column` written under `config`?
bool MatrixWritesColumn(MatrixOutputConfig config, size_t column);

// One channel of samples, read or written at every `stride`-th element. An empty span is no
// channel.
template <class T>
struct MatrixChannel {
  std::span<T> samples;
  uint16_t stride = 1;

  // How many samples the span holds at this stride (a stride of 0 revisits one element).
  size_t Frames() const {
    if (samples.empty()) return 0;
    if (stride == 0) return SIZE_MAX;
    return (samples.size() - 1) / stride + 1;
  }
};
using MatrixInput = MatrixChannel<const double>;
using MatrixOutput = MatrixChannel<double>;

// What the steering has settled to: the public face of the control loop, for inspection.
struct MatrixSteering {
  double left_right = 0;       // positive: the left dominates
  double centre_surround = 0;  // positive: the front dominates; negative: the rear
  // The gains that cancel each direction from its own envelope in the next block.
  double cancel_left = 0, cancel_right = 0, cancel_centre = 0, cancel_surround = 0;
  // Sound both behind and to one side.
  double rear_left = 0, rear_right = 0;
  // The scale of the two totals; their sum stays √2.
  double input_left = 0, input_right = 0;
  int32_t balance_hold = 0;  // blocks left before the input balance drifts back
};

class MatrixSurroundDecoder {
 public:
  static constexpr size_t kBlockFrames = 8;
  static constexpr size_t kInputs = 6;  // only kMatrixLeft and kMatrixRight are read

  MatrixSurroundDecoder() = default;

  // Decodes `samples` samples of in[kMatrixLeft] and in[kMatrixRight] into the columns that
  // `config` enables (an enabled column with no channel is not written). The rate selects the
  // coefficient set: 32000 and 44100 Hz have their own, every other rate uses 48 kHz's. Gives the
  // samples decoded: `samples` rounded down to whole blocks, fewer only when a channel cannot hold
  // them.
  size_t Run(const std::array<MatrixInput, kInputs>& in,
             const std::array<MatrixOutput, kMatrixColumns>& out, MatrixOutputConfig config,
             uint32_t sample_rate, size_t samples);

  // The next Run starts from the state of a decoder just made.
  void Reset() { initialised_ = false; }

  const MatrixSteering& Steering() const { return steering_; }
  // The current coefficients m0..m9: a (left input, right input) pair for each output column, the
  // right-surround pair before its sign inversion.
  const std::array<double, 10>& Matrix() const { return matrix_; }
  // The four level envelopes: left, right, centre, surround.
  const std::array<double, 4>& Envelopes() const { return envelopes_; }

  // The coefficients of one supported rate, as a table (48, 44.1, 32 kHz).
  struct RateCoefficients {
    BiquadCoefficients lowpass;  // the control path's band limit (pass-band gain 0.5)
    BiquadCoefficients shaping;  // zero at DC, unity at Nyquist: weights the control path upwards
    double envelope_attack, envelope_hold;  // ~1.25/fs and its complement: 0.8 s per sample
    double steer_new, steer_old;            // 2.5 ms, once per block
    double balance_step;                    // a full balance correction in 10 s
    int32_t hold_reload;                    // 60 s of blocks
    uint16_t lookahead;                     // interleaved entries of the delay line: 5 ms
  };

 private:
  static constexpr size_t kDelayEntries = 512;  // a power of two above the longest look-ahead

  enum Envelope : size_t { kEnvLeft, kEnvRight, kEnvCentre, kEnvSurround };

  void Configure(const std::array<MatrixInput, kInputs>& in,
                 const std::array<MatrixOutput, kMatrixColumns>& out, MatrixOutputConfig config,
                 uint32_t sample_rate);
  void InitialiseOnce();
  void ProcessBlock();
  void ReadInput();
  void FilterControl();
  void Detect();
  void DelayInput();
  void ApplyMatrix();
  void WriteOutput();
  void SteerBlock();
  void SteerTowards(double lr_ratio, double cs_ratio);
  void UpdateCancellation();
  void UpdateRearWeights();
  void RampMatrix();
  void BalanceInputs();

  bool initialised_ = false;
  MatrixOutputConfig config_ = MatrixOutputConfig::k3_2;
  const RateCoefficients* rate_ = nullptr;
  double output_gain_ = 1.0;

  // Set up by each Run once the lengths are known to fit: base, position and stride of each
  // channel (a null output is not written).
  const double* in_left_ = nullptr;
  const double* in_right_ = nullptr;
  size_t in_left_at_ = 0, in_right_at_ = 0;
  size_t in_left_stride_ = 1, in_right_stride_ = 1;
  std::array<double*, kMatrixColumns> out_{};
  std::array<size_t, kMatrixColumns> out_at_{};
  std::array<size_t, kMatrixColumns> out_stride_{};

  // The block being decoded.
  std::array<std::array<double, 2>, kBlockFrames> block_in_{};  // scaled, then delayed
  std::array<std::array<double, kMatrixColumns>, kBlockFrames> block_out_{};
  std::array<double, kBlockFrames> control_left_{}, control_right_{};

  std::array<double, kDelayEntries> delay_{};
  uint16_t delay_read_ = 0;

  std::array<double, 10> matrix_{};
  std::array<double, 10> increments_{};
  BiquadHistory lowpass_left_, shaping_left_, lowpass_right_, shaping_right_;
  std::array<double, 4> envelopes_{};
  MatrixSteering steering_;
};

}  // namespace kelto
