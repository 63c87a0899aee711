#include "codecs/ac3/matrix_surround_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace kelto {
namespace {

constexpr double kSqrtHalf = std::numbers::sqrt2 / 2;
constexpr size_t kFrame = 1536;  // an AC-3 frame: 6 blocks of 256

// The five outputs of a decode, one vector per column.
using Columns = std::array<std::vector<double>, kMatrixColumns>;

// A direction of a matrix-encoded programme, given by the weight of the source signal in each of
// the four speakers that the encoder mixes.
struct Direction {
  double left, centre, right, surround;
};

// Several tones across the band where direction is heard, so the test signal is broadband.
double Tone(double t, bool quadrature) {
  double sum = 0;
  for (double f : {310.0, 730.0, 1570.0, 3110.0, 5230.0}) {
    const double phase = 2 * std::numbers::pi * f * t;
    sum += quadrature ? std::cos(phase) : std::sin(phase);
  }
  return 0.08 * sum;
}

// The standard Lt/Rt encode of one source: Lt = L + 0.707·C − j·0.707·S and
// Rt = R + 0.707·C + j·0.707·S, the surround turned by 90° (here exactly, on each tone).
std::array<std::vector<double>, 2> Encode(Direction d, size_t samples, double rate) {
  std::array<std::vector<double>, 2> lt_rt;
  for (auto& channel : lt_rt) channel.resize(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double t = i / rate;
    const double x = Tone(t, false);
    const double jx = Tone(t, true);
    lt_rt[0][i] = d.left * x + kSqrtHalf * d.centre * x - kSqrtHalf * d.surround * jx;
    lt_rt[1][i] = d.right * x + kSqrtHalf * d.centre * x + kSqrtHalf * d.surround * jx;
  }
  return lt_rt;
}

// Decodes the pair in frames of `frame` samples into separate output buffers, as the AC-3 decoder
// calls it.
Columns Decode(MatrixSurroundDecoder& decoder, const std::array<std::vector<double>, 2>& lt_rt,
               MatrixOutputConfig config, uint32_t rate, size_t frame = kFrame) {
  const size_t samples = lt_rt[0].size();
  Columns out;
  for (auto& column : out) column.assign(samples, 0.0);
  for (size_t at = 0; at + frame <= samples; at += frame) {
    std::array<MatrixInput, 6> in{};
    in[kMatrixLeft].samples = std::span(lt_rt[0]).subspan(at, frame);
    in[kMatrixRight].samples = std::span(lt_rt[1]).subspan(at, frame);
    std::array<MatrixOutput, kMatrixColumns> o{};
    for (size_t c = 0; c < kMatrixColumns; ++c) o[c].samples = std::span(out[c]).subspan(at, frame);
    EXPECT_EQ(decoder.Run(in, o, config, rate, frame), frame);
  }
  return out;
}

double Rms(const std::vector<double>& v, size_t from) {
  double sum = 0;
  for (size_t i = from; i < v.size(); ++i) sum += v[i] * v[i];
  return std::sqrt(sum / double(v.size() - from));
}

double Decibels(double ratio) { return 20 * std::log10(ratio); }

TEST(MatrixSurroundMath, SaturateKeepsTheRangeOfAFraction) {
  struct Case {
    double x, expected;
  };
  for (auto c : {Case{2.0, 0.999969}, Case{1.0, 1.0}, Case{1.0000001, 0.999969}, Case{-1.0, -1.0},
                 Case{-1.5, -1.0}, Case{0.25, 0.25}})
    EXPECT_EQ(Saturate(c.x), c.expected) << c.x;
}

TEST(MatrixSurroundMath, LogarithmsMatchStatedValuesAndTheTrueCurve) {
  EXPECT_NEAR(LevelToLog(0.5), -0.0625, 1e-8);
  EXPECT_NEAR(LevelToLog(0.25), -0.125, 1e-8);
  EXPECT_NEAR(LogToLevel(-0.0625), 0.499969, 1e-9);
  EXPECT_NEAR(LogToLevel(-0.24), 0.0696137, 1e-6);
  for (double x : {1.52587890625e-05, 1e-6, 0.0, -0.5}) EXPECT_EQ(LevelToLog(x), -1.0) << x;
  EXPECT_EQ(LevelToLog(0.99997), 0.0);
  EXPECT_EQ(LogToLevel(-1.5), 1.52587890625e-05);
  EXPECT_EQ(LogToLevel(0.1), 0.999969);
  // Against log2 itself: the quadratic fits within a hundredth of an octave.
  for (double x = 3e-5; x < 0.9999; x *= 1.37) {
    EXPECT_NEAR(LevelToLog(x), std::log2(x) / 16, 0.01 / 16) << x;
    EXPECT_NEAR(std::log2(LogToLevel(std::log2(x) / 16)), std::log2(x), 0.01) << x;
  }
}

// A source encoded to one direction comes out at least 20 dB stronger in its own speakers than in
// the opposite ones once the steering has settled. The extraction cases feed the surround pair of
// a 5.1 programme, into which a back channel was encoded with the same equations.
TEST(MatrixSurroundDecoder, SeparatesEachEncodedDirection) {
  using enum MatrixOutputConfig;
  struct Case {
    const char* name;
    Direction direction;
    MatrixOutputConfig config;
    std::vector<size_t> loud, quiet;
  };
  const Case cases[] = {
      {"left", {1, 0, 0, 0}, k3_2, {kMatrixLeft}, {kMatrixRight}},
      {"right", {0, 0, 1, 0}, k3_2, {kMatrixRight}, {kMatrixLeft}},
      {"centre", {0, 1, 0, 0}, k3_2, {kMatrixCentre}, {kMatrixLeftSurround, kMatrixRightSurround}},
      {"surround",
       {0, 0, 0, 1},
       k3_2,
       {kMatrixLeftSurround, kMatrixRightSurround},
       {kMatrixCentre}},
      {"phantom centre",
       {0, 1, 0, 0},
       k2_2,
       {kMatrixLeft, kMatrixRight},
       {kMatrixLeftSurround, kMatrixRightSurround}},
      {"back centre from the surround pair",
       {0, 1, 0, 0},
       k3_0,
       {kMatrixCentre},
       {kMatrixLeft, kMatrixRight}},
      {"left surround beside a back centre", {1, 0, 0, 0}, k3_0, {kMatrixLeft}, {kMatrixRight}},
      // Also the surround of a programme with no centre speaker.
      {"back pair from the surround pair",
       {0, 0, 0, 1},
       k2_2,
       {kMatrixLeftSurround, kMatrixRightSurround},
       {kMatrixLeft, kMatrixRight}},
  };
  for (const Case& c : cases) {
    for (uint32_t rate : {48000u, 44100u, 32000u}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
      MatrixSurroundDecoder decoder;
      const Columns out = Decode(decoder, Encode(c.direction, 4 * rate, rate), c.config, rate);
      const size_t settled = 3 * rate;
      for (size_t loud : c.loud) {
        for (size_t quiet : c.quiet)
          EXPECT_GE(Decibels(Rms(out[loud], settled) / Rms(out[quiet], settled)), 20.0)
              << "column " << loud << " over " << quiet;
      }
    }
  }
}

// Every steered direction comes out at the same level: none is doubled or lost. (The decoder as
// a whole is 3 dB down, from the input gains of 1/√2.)
TEST(MatrixSurroundDecoder, GivesEveryDirectionTheSameLevel) {
  const auto source = Encode({1, 0, 0, 0}, 4 * 48000, 48000)[0];
  struct Case {
    Direction direction;
    std::vector<size_t> columns;
  };
  for (const Case& c : {Case{{1, 0, 0, 0}, {kMatrixLeft}}, Case{{0, 1, 0, 0}, {kMatrixCentre}},
                        Case{{0, 0, 1, 0}, {kMatrixRight}},
                        Case{{0, 0, 0, 1}, {kMatrixLeftSurround, kMatrixRightSurround}}}) {
    MatrixSurroundDecoder decoder;
    const Columns out =
        Decode(decoder, Encode(c.direction, 4 * 48000, 48000), MatrixOutputConfig::k3_2, 48000);
    double power = 0;
    for (size_t column : c.columns) power += std::pow(Rms(out[column], 3 * 48000), 2);
    const double gain = Decibels(std::sqrt(power) / Rms(source, 3 * 48000));
    EXPECT_NEAR(gain, -3.0, 1.0) << "column " << c.columns[0];
  }
}

TEST(MatrixSurroundDecoder, SilenceStaysSilentAndTheSteeringRestsAtNeutral) {
  MatrixSurroundDecoder decoder;
  // Steer hard to the left, then give silence until every envelope has decayed.
  Decode(decoder, Encode({1, 0, 0, 0}, 48000, 48000), MatrixOutputConfig::k3_2, 48000);
  std::array<std::vector<double>, 2> silence{std::vector<double>(30 * 48000),
                                             std::vector<double>(30 * 48000)};
  const Columns out = Decode(decoder, silence, MatrixOutputConfig::k3_2, 48000);
  for (const auto& column : out) EXPECT_EQ(Rms(column, 48000), 0.0);
  for (double e : decoder.Envelopes()) EXPECT_LT(e, 1e-9);
  const MatrixSteering& s = decoder.Steering();
  EXPECT_NEAR(s.left_right, 0.0, 1e-6);
  EXPECT_NEAR(s.centre_surround, 0.0, 1e-6);
  for (double gain : {s.cancel_left, s.cancel_right, s.cancel_centre, s.cancel_surround})
    EXPECT_NEAR(gain, 0.0696137, 1e-6);
}

// With a constant input the matrix barely moves (the control path rejects DC) and every column
// is the plain matrix product of the pair; the right-surround column comes out inverted.
TEST(MatrixSurroundDecoder, ColumnsAreTheMatrixProductOfTheDelayedPair) {
  MatrixSurroundDecoder decoder;
  const double left = 0.3, right = -0.2;
  const Columns out = Decode(
      decoder, {std::vector<double>(32 * kFrame, left), std::vector<double>(32 * kFrame, right)},
      MatrixOutputConfig::k3_2, 48000);
  const auto& m = decoder.Matrix();
  const double l = left * 0.707106781, r = right * 0.707106781;  // the balanced input gains
  const double expected[] = {l * m[0] + r * m[1], l * m[2] + r * m[3], l * m[4] + r * m[5],
                             l * m[6] + r * m[7], -(l * m[8] + r * m[9])};
  for (size_t c = 0; c < 5; ++c) EXPECT_NEAR(out[c].back(), expected[c], 1e-5) << c;
  EXPECT_EQ(out[5].back(), 0.0);
  // The look-ahead holds the first 240 frames back: they come out silent.
  EXPECT_EQ(out[kMatrixLeft][239], 0.0);
  EXPECT_NE(out[kMatrixLeft][241], 0.0);
}

TEST(MatrixSurroundDecoder, FullScaleSaturatesAndNeverGoesBeyond) {
  std::array<std::vector<double>, 2> loud{std::vector<double>(48000), std::vector<double>(48000)};
  for (size_t i = 0; i < loud[0].size(); ++i) {
    loud[0][i] = (i / 20) % 2 ? 4.0 : -4.0;
    loud[1][i] = (i / 7) % 2 ? 1.0 : -1.0;
  }
  MatrixSurroundDecoder decoder;
  const Columns out = Decode(decoder, loud, MatrixOutputConfig::k3_2, 48000);
  for (const auto& column : out) {
    for (double x : column) ASSERT_TRUE(x >= -1.0 && x <= 0.999969) << x;
  }
}

// Each configuration writes exactly its columns, over exactly the length it is given: a short
// E-AC-3 frame inside a 1536-sample buffer leaves the rest of the buffer alone, and the stale
// audio behind it is never read.
TEST(MatrixSurroundDecoder, WritesOnlyItsColumnsOverTheFramesOwnLength) {
  using enum MatrixOutputConfig;
  constexpr double kUntouched = 12345.0;
  const double kStale = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    MatrixOutputConfig config;
    std::vector<size_t> written;
    size_t samples;
  };
  for (const Case& c : {Case{k3_2, {0, 1, 2, 3, 4}, 256}, Case{k2_2, {0, 2, 3, 4}, 512},
                        Case{k3_0, {0, 1, 2}, 768}, Case{k3_2, {0, 1, 2, 3, 4}, 1533}}) {
    SCOPED_TRACE(testing::Message() << int(c.config) << ", " << c.samples << " samples");
    MatrixSurroundDecoder decoder;
    const auto programme = Encode({0.5, 0.5, 0, 0.3}, 48000, 48000);
    std::array<std::vector<double>, 2> frame;
    Columns out;
    for (size_t at = 0; at + kFrame <= programme[0].size(); at += kFrame) {
      for (size_t ch = 0; ch < 2; ++ch) {
        frame[ch].assign(programme[ch].begin() + at, programme[ch].begin() + at + kFrame);
        std::fill(frame[ch].begin() + c.samples, frame[ch].end(), kStale);
      }
      for (auto& column : out) column.assign(kFrame, kUntouched);
      std::array<MatrixInput, 6> in{};
      in[kMatrixLeft].samples = frame[0];
      in[kMatrixRight].samples = frame[1];
      std::array<MatrixOutput, kMatrixColumns> o{};
      for (size_t col = 0; col < kMatrixColumns; ++col) o[col].samples = out[col];
      ASSERT_EQ(decoder.Run(in, o, c.config, 48000, c.samples), c.samples / 8 * 8);
    }
    for (size_t col = 0; col < kMatrixColumns; ++col) {
      const bool written = std::find(c.written.begin(), c.written.end(), col) != c.written.end();
      for (size_t i = 0; i < kFrame; ++i) {
        const bool inside = written && i < c.samples / 8 * 8;
        if (inside) {
          ASSERT_TRUE(std::isfinite(out[col][i])) << col << " at " << i;
        } else {
          ASSERT_EQ(out[col][i], kUntouched) << col << " at " << i;
        }
      }
      if (written) {
        EXPECT_GT(Rms(out[col], 0), 0.0) << col;  // of the last frame
      }
    }
  }
}

// In place, as the AC-3 decoder runs it: the up-mix writes left and right back into the buffers
// it reads, and a mono up-mix reads both totals from the centre buffer and writes it too. A
// channel given at a stride is read and written at that stride.
TEST(MatrixSurroundDecoder, RunsInPlaceAndAtAStrideAsOnSeparateBuffers) {
  const auto programme = Encode({0.2, 0.6, 0.1, 0.4}, 4 * kFrame, 48000);
  MatrixSurroundDecoder separate_decoder;
  const Columns separate = Decode(separate_decoder, programme, MatrixOutputConfig::k3_2, 48000);

  MatrixSurroundDecoder in_place_decoder;
  std::vector<double> interleaved(2 * programme[0].size());  // left total, right total
  for (size_t i = 0; i < programme[0].size(); ++i) {
    interleaved[2 * i] = programme[0][i];
    interleaved[2 * i + 1] = programme[1][i];
  }
  std::array<std::vector<double>, 3> extra;
  for (auto& v : extra) v.assign(programme[0].size(), 0.0);
  std::array<MatrixInput, 6> in{};
  in[kMatrixLeft] = {std::span<const double>(interleaved), 2};
  in[kMatrixRight] = {std::span<const double>(interleaved).subspan(1), 2};
  std::array<MatrixOutput, kMatrixColumns> out{};
  out[kMatrixLeft] = {std::span(interleaved), 2};
  out[kMatrixRight] = {std::span(interleaved).subspan(1), 2};
  out[kMatrixCentre].samples = extra[0];
  out[kMatrixLeftSurround].samples = extra[1];
  out[kMatrixRightSurround].samples = extra[2];
  EXPECT_EQ(in_place_decoder.Run(in, out, MatrixOutputConfig::k3_2, 48000, programme[0].size()),
            programme[0].size());
  for (size_t i = 0; i < programme[0].size(); ++i) {
    ASSERT_EQ(interleaved[2 * i], separate[kMatrixLeft][i]) << i;
    ASSERT_EQ(interleaved[2 * i + 1], separate[kMatrixRight][i]) << i;
    ASSERT_EQ(extra[0][i], separate[kMatrixCentre][i]) << i;
    ASSERT_EQ(extra[2][i], separate[kMatrixRightSurround][i]) << i;
  }

  // Mono: the centre buffer is both totals and the centre output.
  MatrixSurroundDecoder mono_decoder, reference_decoder;
  std::vector<double> centre = programme[0];
  const Columns reference =
      Decode(reference_decoder, {programme[0], programme[0]}, MatrixOutputConfig::k3_2, 48000);
  in = {};
  in[kMatrixLeft].samples = centre;
  in[kMatrixRight].samples = centre;
  out = {};
  out[kMatrixCentre].samples = centre;
  mono_decoder.Run(in, out, MatrixOutputConfig::k3_2, 48000, centre.size());
  EXPECT_EQ(centre, reference[kMatrixCentre]);
}

// A channel too short for the count given limits the call, instead of being overrun.
TEST(MatrixSurroundDecoder, NeverRunsPastAShortChannel) {
  std::vector<double> left(100, 0.1), right(1536, 0.1), centre(60), wide(1536);
  std::array<MatrixInput, 6> in{};
  in[kMatrixLeft].samples = left;
  in[kMatrixRight] = {right, 3};  // 512 samples at this stride
  std::array<MatrixOutput, kMatrixColumns> out{};
  out[kMatrixLeft].samples = wide;
  out[kMatrixCentre].samples = centre;
  MatrixSurroundDecoder decoder;
  EXPECT_EQ(decoder.Run(in, out, MatrixOutputConfig::k3_0, 48000, 1536), 56u);
  out[kMatrixCentre] = {};  // an enabled column with no buffer is simply not written
  EXPECT_EQ(decoder.Run(in, out, MatrixOutputConfig::k3_0, 48000, 1536), 96u);
  in[kMatrixLeft].samples = wide;
  EXPECT_EQ(decoder.Run(in, out, MatrixOutputConfig::k3_0, 48000, 1536), 512u);
}

// A change of rate only switches the coefficients: the envelopes, the steering and the audio in
// the look-ahead carry on.
TEST(MatrixSurroundDecoder, ARateChangeKeepsTheState) {
  MatrixSurroundDecoder decoder;
  Decode(decoder, Encode({1, 0, 0, 0}, 2 * 48000, 48000), MatrixOutputConfig::k3_2, 48000);
  const double steering = decoder.Steering().left_right;
  ASSERT_GT(steering, 0.9);
  std::array<std::vector<double>, 2> silence{std::vector<double>(kFrame),
                                             std::vector<double>(kFrame)};
  const Columns out = Decode(decoder, silence, MatrixOutputConfig::k3_2, 44100);
  EXPECT_GT(Rms(out[kMatrixLeft], 0), 0.01);      // the delayed audio still comes out
  EXPECT_GT(decoder.Steering().left_right, 0.9);  // and the steering has not restarted
  EXPECT_GT(decoder.Envelopes()[0], 0.0);
}

// A centre-dominated programme that leans left has its input balance corrected down to the
// lowest left gain within about 10 s; the correction is held for 60 s after the dialogue ends and
// then undone at the same rate. The two gains always sum to √2.
TEST(MatrixSurroundDecoder, CorrectsTheBalanceOfACentreDominatedProgramme) {
  constexpr uint32_t kRate = 32000;  // the shortest hold in samples
  MatrixSurroundDecoder decoder;
  const MatrixSteering& s = decoder.Steering();
  // Dialogue with the left total 4.3 dB too strong: more than the correction can take.
  Decode(decoder, Encode({0.46, 1, 0, 0}, 14 * kRate, kRate), MatrixOutputConfig::k3_2, kRate);
  EXPECT_LE(s.input_left, 0.546576867);
  EXPECT_GT(s.input_left, 0.546576867 - 1e-5);
  EXPECT_NEAR(s.input_right, 0.8676, 1e-4);
  EXPECT_NEAR(s.input_left + s.input_right, std::numbers::sqrt2, 1e-7);

  std::array<std::vector<double>, 2> silence{std::vector<double>(59 * kRate),
                                             std::vector<double>(59 * kRate)};
  Decode(decoder, silence, MatrixOutputConfig::k3_2, kRate);
  EXPECT_LE(s.input_left, 0.546576867);  // still held
  // The envelopes take a few seconds to fall out of centre dominance, then the hold runs out and
  // the drift back takes 10 s.
  silence[0].resize(16 * kRate);
  silence[1].resize(16 * kRate);
  Decode(decoder, silence, MatrixOutputConfig::k3_2, kRate);
  EXPECT_NEAR(s.input_left, kSqrtHalf, 1e-5);
  EXPECT_NEAR(s.input_right, kSqrtHalf, 1e-5);
}

}  // namespace
}  // namespace kelto
