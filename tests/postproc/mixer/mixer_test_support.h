// What the mixer's tests share: a receiver that keeps what it is given, and PCM made and read.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "postproc/mixer/mixer_dest.h"
#include "support/bytes.h"

namespace kelto::testing {

// One Write call as the receiver saw it, with its time range unchanged.
struct Delivery {
  std::vector<uint8_t> bytes;
  int64_t start, stop;
};

class RecordingDest final : public MixerDest {
 public:
  void Write(ConstBytes first, ConstBytes second, int64_t start, int64_t stop) override {
    // The data comes in two pieces that are joined in order. They are copied, so a recorded
    // delivery does not depend on the mixer's memory after the call.
    Delivery d{{first.begin(), first.end()}, start, stop};
    d.bytes.insert(d.bytes.end(), second.begin(), second.end());
    deliveries.push_back(std::move(d));
  }
  // Joins the deliveries in order and drops their borders, so streams cut into different blocks
  // can be compared.
  std::vector<uint8_t> All() const {
    std::vector<uint8_t> all;
    for (const Delivery& d : deliveries) all.insert(all.end(), d.bytes.begin(), d.bytes.end());
    return all;
  }
  std::vector<Delivery> deliveries;
};

inline std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) Store<int16_t>(&bytes[2 * i], samples[i]);
  return bytes;
}

inline std::vector<int16_t> Samples16(ConstBytes bytes) {
  // An odd last byte is left out.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = Load<int16_t>(&bytes[2 * i]);
  return samples;
}

// `frames` frames of `channels` channels, each a sine of its own frequency.
inline std::vector<int16_t> Sines(size_t frames, size_t channels, double rate, double amplitude) {
  std::vector<int16_t> samples(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    for (size_t c = 0; c < channels; ++c) {
      // Channel 0 gets 440 Hz and channel 1 gets 880 Hz, so swapped channels show up. The
      // amplitude must stay within 32767 for the rounded value to fit 16 bits.
      const double hz = 440.0 * double(c + 1);
      samples[f * channels + c] = static_cast<int16_t>(
          std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(f) / rate)));
    }
  }
  return samples;
}

}  // namespace kelto::testing
