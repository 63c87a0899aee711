// Turns what the AAC decoder gives into exactly what the ADTS header announces: 16-bit samples,
// interleaved in the order of the header's speakers, at the header's rate. HE-AAC's spectral band
// replication doubles the rate and parametric stereo makes two channels of one; both are taken
// back to the header's own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace aacadec {

inline constexpr uint32_t kMaxChannels = 8;

// One channel of the decoder's output, and the speaker it stands for.
struct SourceChannel {
  const float* samples;
  uint32_t speaker;  // one bit of the extensible wave format's mask
};

class PcmShaper {
 public:
  PcmShaper();

  // Forgets the history of the rate conversion.
  void Reset();

  // Writes `frames` input frames (`halve`: at twice the output rate) for the speakers of `mask`
  // into `out`; false, writing nothing, when they do not fit its `capacity` bytes. `written` is
  // the bytes written.
  bool Shape(const std::vector<SourceChannel>& source, uint32_t frames, bool halve, uint32_t mask,
             uint8_t* out, uint32_t capacity, uint32_t* written);

  static constexpr uint32_t kTaps = 63;

 private:
  // The source of each output speaker: up to two channels averaged, or silence.
  struct Feed {
    const float* first = nullptr;
    const float* second = nullptr;
  };
  static Feed FeedFor(const std::vector<SourceChannel>& source, uint32_t speaker);

  void Halve(uint32_t channel, const float* in, uint32_t frames, float* out);

  std::array<float, kTaps> taps_;
  std::array<std::array<float, kTaps>, kMaxChannels> history_{};
  std::vector<float> mixed_, halved_;
};

// Rounds to the nearest 16-bit value, as ffmpeg's own conversion does, and clips.
int16_t ToSample16(float value);

}  // namespace aacadec
