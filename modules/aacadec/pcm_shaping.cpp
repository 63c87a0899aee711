#include "modules/aacadec/pcm_shaping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace aacadec {
namespace {

constexpr uint32_t kSpeakerFrontLeft = 0x1;
constexpr uint32_t kSpeakerFrontRight = 0x2;
constexpr uint32_t kSpeakerFrontCentre = 0x4;
constexpr uint32_t kSpeakerBackLeft = 0x10;
constexpr uint32_t kSpeakerBackRight = 0x20;
constexpr uint32_t kSpeakerSideLeft = 0x200;
constexpr uint32_t kSpeakerSideRight = 0x400;
constexpr uint32_t kBytesPerSample = 2;

// The low-pass before dropping every second sample: a windowed sinc (Blackman window) that passes
// 0.9 of the new band and keeps the unit gain at 0 Hz.
constexpr double kPassBand = 0.9 * 0.25;  // of the input rate

constexpr uint32_t kSpeakerFrontLeftOfCentre = 0x40;
constexpr uint32_t kSpeakerFrontRightOfCentre = 0x80;

// The speakers that stand in for one the decoder does not give, nearest first: back and side
// share a side of the room, and streams of configuration 7 are often written as side rather than
// outer front speakers.
std::array<uint32_t, 2> Partners(uint32_t speaker) {
  switch (speaker) {
    case kSpeakerBackLeft:
      return {kSpeakerSideLeft, 0};
    case kSpeakerBackRight:
      return {kSpeakerSideRight, 0};
    case kSpeakerSideLeft:
      return {kSpeakerBackLeft, kSpeakerFrontLeftOfCentre};
    case kSpeakerSideRight:
      return {kSpeakerBackRight, kSpeakerFrontRightOfCentre};
    case kSpeakerFrontLeftOfCentre:
      return {kSpeakerSideLeft, 0};
    case kSpeakerFrontRightOfCentre:
      return {kSpeakerSideRight, 0};
    default:
      return {0, 0};
  }
}

const float* Find(const std::vector<SourceChannel>& source, uint32_t speaker) {
  for (const SourceChannel& channel : source) {
    if (speaker && channel.speaker == speaker) return channel.samples;
  }
  return nullptr;
}

}  // namespace

int16_t ToSample16(float value) {
  return static_cast<int16_t>(std::clamp<long>(std::lrintf(value * 32768.0f), -32768, 32767));
}

PcmShaper::PcmShaper() {
  const double middle = (kTaps - 1) / 2.0;
  double sum = 0;
  std::array<double, kTaps> taps;
  for (uint32_t k = 0; k < kTaps; ++k) {
    const double t = k - middle;
    const double sinc =
        t == 0 ? 2 * kPassBand
               : std::sin(2 * std::numbers::pi * kPassBand * t) / (std::numbers::pi * t);
    const double window = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * k / (kTaps - 1)) +
                          0.08 * std::cos(4 * std::numbers::pi * k / (kTaps - 1));
    taps[k] = sinc * window;
    sum += taps[k];
  }
  for (uint32_t k = 0; k < kTaps; ++k) taps_[k] = static_cast<float>(taps[k] / sum);
}

void PcmShaper::Reset() {
  for (auto& history : history_) history.fill(0.0f);
}

// The speaker itself; else one that stands in for it; else the centre of a pair, as parametric
// stereo makes a pair of a single channel.
PcmShaper::Feed PcmShaper::FeedFor(const std::vector<SourceChannel>& source, uint32_t speaker) {
  if (const float* same = Find(source, speaker)) return {same, nullptr};
  for (const uint32_t partner : Partners(speaker)) {
    if (const float* near = Find(source, partner)) return {near, nullptr};
  }
  if (speaker == kSpeakerFrontCentre) {
    const float* left = Find(source, kSpeakerFrontLeft);
    const float* right = Find(source, kSpeakerFrontRight);
    if (left && right) return {left, right};
  }
  return {};
}

void PcmShaper::Halve(uint32_t channel, const float* in, uint32_t frames, float* out) {
  // The history of the last kTaps - 1 inputs comes first.
  std::vector<float>& line = mixed_;
  line.resize(kTaps - 1 + frames);
  std::copy_n(history_[channel].begin(), kTaps - 1, line.begin());
  std::copy_n(in, frames, line.begin() + kTaps - 1);
  for (uint32_t n = 0; n < frames / 2; ++n) {
    const float* x = line.data() + 2 * n + 1;
    float sum = 0;
    for (uint32_t k = 0; k < kTaps; ++k) sum += taps_[k] * x[kTaps - 1 - k];
    out[n] = sum;
  }
  std::copy_n(line.end() - (kTaps - 1), kTaps - 1, history_[channel].begin());
}

bool PcmShaper::Shape(const std::vector<SourceChannel>& source, uint32_t frames, bool halve,
                      uint32_t mask, uint8_t* out, uint32_t capacity, uint32_t* written) {
  const auto channels = static_cast<uint32_t>(std::popcount(mask));
  const uint32_t out_frames = halve ? frames / 2 : frames;
  const uint64_t bytes = uint64_t{out_frames} * channels * kBytesPerSample;
  *written = 0;
  if (channels == 0 || channels > kMaxChannels || bytes > capacity) return false;

  std::vector<float> feed(frames);
  halved_.resize(out_frames);
  uint32_t slot = 0;
  for (uint32_t speaker = 1; speaker != 0 && speaker <= mask; speaker <<= 1) {
    if ((mask & speaker) == 0) continue;
    const Feed f = FeedFor(source, speaker);
    for (uint32_t i = 0; i < frames; ++i) {
      feed[i] = !f.first ? 0.0f : f.second ? 0.5f * (f.first[i] + f.second[i]) : f.first[i];
    }
    const float* samples = feed.data();
    if (halve) {
      Halve(slot, feed.data(), frames, halved_.data());
      samples = halved_.data();
    }
    for (uint32_t i = 0; i < out_frames; ++i) {
      const int16_t sample = ToSample16(samples[i]);
      std::memcpy(out + (uint64_t{i} * channels + slot) * kBytesPerSample, &sample,
                  kBytesPerSample);
    }
    ++slot;
  }
  *written = static_cast<uint32_t>(bytes);
  return true;
}

}  // namespace aacadec
