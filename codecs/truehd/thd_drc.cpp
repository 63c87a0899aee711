// Dynamic range control for TrueHD: each access unit a gain is derived from the presentation's
// dialogue normalisation, the DRC start-up gain and the directory's gain updates, scaled by the
// listener's cut and boost; after the output stage the written samples are multiplied by that
// gain, smoothed and ramped per sample, with triangular dither.
#include "codecs/truehd/thd_drc.h"

#include <algorithm>
#include <cmath>

#include "codecs/truehd/thd_context.h"
#include "support/audio_format.h"
#include "support/bytes.h"

namespace kelto {
namespace {

// This is log2(10) / 20, so decibels times it give a base-2 logarithm: 6 dB becomes about 0.997,
// close to a doubling.
constexpr double kDbToLog2 = 0.16609640235192505;
constexpr double kSmoothingTime = 0.4166;
// Percent times sixteenths of a log2 unit: a start-up gain of -16 at 100 percent gives -1, which
// halves the signal.
constexpr double kStartupGainStep = 0.01 * 0.0625;
// Percent times sixty-fourths of a log2 unit: an update of -64 at 50 percent gives -0.5.
constexpr double kUpdateStep = 0.00015625;
constexpr double kDitherScale = 3.051850947599719e-5;
constexpr int32_t kDefaultTarget = -31;
constexpr int32_t kDialogueNormForZero = 31;
constexpr int32_t kOutputMax = 8388607;
constexpr int32_t kOutputMin = -8388608;

enum DrcMode : int32_t { kDrcOff = 0, kDrcAsStream = 1, kDrcOn = 2 };

double Level(int32_t dial_gain, double log_gain) {
  return ThdDrcPow2(dial_gain * kDbToLog2 + log_gain);
}

}  // namespace

// The polynomial covers the fraction in [0, 1) and the loops apply the whole part. For -1.5 the
// parts are -2 and 0.5, so p is about 1.4142 and two halvings give 0.3536.
double ThdDrcPow2(double x) {
  x = std::clamp(x, -1100.0, 1100.0);  // beyond these the result is 0 or infinite anyway
  const double whole = std::floor(x);
  const double f = x - whole;
  double p = (((0.013703002 * f + 0.051736998) * f + 0.24156) * f + 0.693) * f + 1.0;
  for (double i = whole; i > 0; --i) p *= 2;
  for (double i = whole; i < 0; ++i) p *= 0.5;
  return p;
}

// Scales x into [0.5, 1), counting the halvings in e, then adds e to the fit. For 1 the fit sees
// 0.5 and gives -1, and e = 1 brings the result to 0. The guards end the loops for an infinite x,
// which halving never reduces.
double ThdDrcLog2(double x) {
  if (x == 0) return -24.0;
  int e = 0;
  for (int guard = 0; std::fabs(x) >= 1 && guard < 2048; ++guard, ++e) x *= 0.5;
  for (int guard = 0; std::fabs(x) < 0.5 && guard < 2048; ++guard, --e) x *= 2;
  return 6.12313 * x - 3.16277 - 4.23 * x * x + 1.26964 * x * x * x + e;
}

uint32_t ThdDrcDraw(uint32_t& seed) {
  seed = seed * 214013u + 2531011u;
  return seed >> 16 & 0x7FFF;
}

// Sets a one-pole low-pass whose gain for a steady input is exactly 1, so smoothing delays a gain
// change but does not alter its final level. With 40 samples per unit, c is about 0.0104, smoothA
// 0.0103 and smoothC -0.979. Clearing gainInitialised makes the next gain computation start again
// from the start-up gain.
void ThdDrcAtMajorSync(ThdCoreContext& context) {
  const double c = kSmoothingTime / context.samplesPerAU;
  const double a = 1 / (1 + c);
  context.smoothA = context.smoothB = a * c;
  context.smoothC = (c - 1) * a;
  for (ThdSubstream& substream : context.substreams) {
    substream.drc.gainInitialised = false;
    substream.drc.gainUpdate = 0;
    substream.drc.updateCount = -1;
    substream.drc.perSampleMultiplier = 1.0;
  }
}

uint32_t ThdDrcComputeGains(ThdCoreContext& context, ThdSubstream& substream,
                            const ThdSubstreamRole& role) {
  if (!context.sync.trueHd) return 0;
  ThdDrcState& drc = substream.drc;
  const ThdDrcSettings& settings = context.drcSettings;
  const int presentation = role.drcPresentation;
  drc.controlEnabled = context.sync.controlEnabled[presentation];
  drc.drcOn = settings.mode == kDrcOff  ? false
              : settings.mode == kDrcOn ? true
                                        : drc.controlEnabled;
  // A coded 0 counts as 31, which under the default target means no level change; 27 gives -31 +
  // 27 = -4 dB.
  const int32_t dialogue = context.sync.dialogueNorm[presentation];
  const int32_t d = dialogue ? dialogue : kDialogueNormForZero;

  int32_t cut = settings.cut;
  if (!context.drcFixedTarget) {
    int32_t target = kDefaultTarget;
    // Only presentation 0 has a six-bit field that can exceed 31. Without DRC the target follows
    // it, so the gain stays 0 dB; with DRC the gain turns positive and full cut replaces the
    // listener's setting.
    if (!drc.drcOn && d > -kDefaultTarget) target = -d;
    if (drc.drcOn && d > -kDefaultTarget) cut = 100;
    drc.dialGain = target + d;
  } else {
    drc.dialGain = settings.target == 0 ? 0 : settings.target + d;
  }
  uint32_t result = drc.dialGain > 0 ? uint32_t{kThdDrcSaturated} : 0;

  // Seeds the filter's history with the start-up level, so that smoothing sets out from there and
  // not from a gain left by the previous sequence.
  if (!drc.gainInitialised) {
    const int32_t startup = drc.drcOn ? context.sync.drcStartupGain : 0;
    const int32_t percent = startup > 0 ? settings.boost : cut;
    drc.updateLog = drc.rampLog = percent * startup * kStartupGainStep;
    drc.gainLinear = drc.prevGain = drc.smoothed = Level(drc.dialGain, drc.updateLog);
    drc.gainInitialised = true;
  }
  drc.updateLog = (drc.gainUpdate >= 1 ? settings.boost : cut) * drc.gainUpdate * kUpdateStep;
  if (drc.updateCount < 1) {
    drc.perSampleMultiplier = 1.0;
    drc.gainLinear = Level(drc.dialGain, drc.drcOn ? drc.updateLog : 0);
  } else {
    // Covers 1 / updateCount of the remaining distance, so the steps are equal and the last lands
    // on the target: from 0 to -1 in 4 units gives -0.25, -0.5, -0.75, -1.
    drc.rampLog = drc.drcOn ? drc.rampLog + (drc.updateLog - drc.rampLog) / drc.updateCount : 0;
    // The samplesPerAU-th root of the ratio still to cover: halving over 40 samples needs about
    // 0.9828 per sample. Dividing by the gain actually reached keeps approximation errors from
    // building up over the units.
    drc.perSampleMultiplier = ThdDrcPow2(
        ThdDrcLog2(Level(drc.dialGain, drc.rampLog) / drc.gainLinear) / context.samplesPerAU);
    drc.updateCount -= 1;
  }
  context.currentErrors |= result;
  context.accumulatedErrors |= result;
  return result;
}

// Works on the samples as they were packed, at each decoded channel's output position, so that it
// holds for every container width.
uint32_t ThdDrcApply(ThdCoreContext& context, ThdSubstream& substream, uint32_t block_start,
                     const ThdSubstreamRole& role) {
  // The gains for this access unit must have been computed first: drcOn, dialGain and the
  // per-sample multiplier are read here. One gain serves all channels of a frame.
  ThdDrcState& drc = substream.drc;
  const ThdCoreConfig& config = *context.config;
  const uint32_t width = BytesPerSample(config.containerBits);
  const int up = width == 2 ? 8 : 0;  // a 16-bit container holds the top 16 of 24 bits
  const size_t frame_bytes = size_t{config.channelStride} * width;
  const ThdRestartHeader& h = substream.restart;
  const bool dither = drc.drcOn || drc.dialGain != 0;
  uint32_t result = 0;
  for (uint32_t i = 0; i < substream.blockSize; ++i) {
    drc.gainLinear *= drc.perSampleMultiplier;
    if (!drc.drcOn && drc.dialGain == 0) drc.gainLinear = 1.0;
    const double y = context.smoothA * drc.gainLinear + context.smoothB * drc.prevGain -
                     context.smoothC * drc.smoothed;
    drc.prevGain = drc.gainLinear;
    drc.smoothed = y;
    // Rounds the gain to a multiple of 2^-23, so a settled gain of 1 is exactly 1 and leaves
    // undithered samples unchanged.
    const double g = std::ldexp(std::floor(y * 8388608 + 0.5), -23);
    uint8_t* frame = context.outputPosition + (block_start + i) * frame_bytes;
    for (int k = 0; k <= h.maxMatrixChannel; ++k) {
      const int o = h.channelAssign[k] + static_cast<int>(role.channelOffset);
      if (o >= static_cast<int>(config.channels)) continue;
      uint8_t* at = frame + size_t(o) * width;
      const int32_t sample = width == 2   ? LoadSample<2>(at)
                             : width == 3 ? LoadSample<3>(at)
                                          : LoadSample<4>(at);
      double x = static_cast<double>(sample * (1 << up)) * g;
      if (dither) {
        // Two draws sum to a triangular distribution, scaled to -1..1 in 24-bit steps; the 0.5
        // turns the floor below into rounding. Channels skipped above draw nothing, so the channel
        // order and count shape the noise sequence.
        const double r1 = ThdDrcDraw(context.ditherSeed), r2 = ThdDrcDraw(context.ditherSeed);
        x += (r1 + r2 - 32767) * kDitherScale + 0.5;
      }
      double v = std::floor(x);
      if (v > kOutputMax || v < kOutputMin) {
        v = std::clamp<double>(v, kOutputMin, kOutputMax);
        result |= kThdOutputClipped;
      }
      const auto out = static_cast<int32_t>(v);
      if (width == 2)
        StoreSample<2>(at, out >> 8);
      else if (width == 3)
        StoreSample<3>(at, out);
      else
        StoreSample<4>(at, out);
    }
  }
  // Clipping is reported through the context's error words, not through the return value.
  context.currentErrors |= result;
  context.accumulatedErrors |= result;
  return 0;
}

}  // namespace kelto
