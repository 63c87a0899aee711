// Shared by the virtual speaker tests: a renderer with its own memory, the six sets, and signals.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "codecs/ac3/virtual_speaker_renderer.h"

namespace kelto::testing_vs {

inline ConstBytes AsBytes(const std::vector<int16_t>& v) {
  return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(int16_t)};
}
inline Bytes AsBytes(std::vector<int16_t>& v) {
  return {reinterpret_cast<uint8_t*>(v.data()), v.size() * sizeof(int16_t)};
}

struct SetId {
  const char* name;
  uint32_t rate_index;
  bool wide;
  double rate;
};

inline constexpr std::array<SetId, 6> kAllSets = {{
    {"normal 48 kHz", 0, false, 48000},
    {"normal 44.1 kHz", 1, false, 44100},
    {"normal 32 kHz", 2, false, 32000},
    {"wide 48 kHz", 0, true, 48000},
    {"wide 44.1 kHz", 1, true, 44100},
    {"wide 32 kHz", 2, true, 32000},
}};

// A renderer with its own working memory, asked for one set and mode.
struct Renderer {
  VirtualSpeakerState state;
  std::vector<float> memory = std::vector<float>(kVirtualSpeakerMaxDelay);

  Renderer(uint32_t rate_index, bool wide, uint32_t mode) {
    VirtualSpeakerInit(state, memory);
    VirtualSpeakerSetParam(state, VirtualSpeakerParam::kWide, wide);
    VirtualSpeakerSetParam(state, VirtualSpeakerParam::kSpeakerMode, mode);
    VirtualSpeakerSetParam(state, VirtualSpeakerParam::kRateIndex, rate_index);
  }
  explicit Renderer(const SetId& set, uint32_t mode = kVirtualSpeakerFullMode)
      : Renderer(set.rate_index, set.wide, mode) {}

  // Renders interleaved frames of `inputs` channels; empty when the renderer refuses.
  std::vector<int16_t> Render(const std::vector<int16_t>& in, uint32_t outputs = 2,
                              uint32_t inputs = 6) {
    const size_t frames = in.size() / inputs;
    std::vector<int16_t> out(frames * outputs);
    if (!VirtualSpeakerProcess(state, AsBytes(in), AsBytes(out), frames, inputs, outputs))
      return {};
    return out;
  }
};

// Deterministic white noise of about `rms` on the channels marked in `active` (of 6), silence on
// the others.
inline std::vector<int16_t> Noise(size_t frames, std::array<bool, 6> active, double rms,
                                  uint32_t seed = 1) {
  std::mt19937 generator(seed);
  std::vector<int16_t> out(frames * 6);
  const double scale = rms * std::sqrt(3.0) * 32768;  // uniform in ±scale
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < 6; ++c) {
      const double u = generator() / 4294967295.0 * 2 - 1;
      out[6 * i + c] = active[c] ? static_cast<int16_t>(std::lround(u * scale)) : 0;
    }
  }
  return out;
}

// The power of every `stride`-th sample from `offset`, over frames [from, to).
inline double Power(const std::vector<int16_t>& v, size_t stride, size_t offset, size_t from,
                    size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += std::pow(v[i * stride + offset] / 32768.0, 2);
  return sum / double(to - from);
}

}  // namespace kelto::testing_vs
