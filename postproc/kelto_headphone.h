// The headphone effect for stereo output: each channel lowered to seven eighths, with a quiet mono
// copy of the signal 3008 frames later added to both, so that the sound seems to stand in a room.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "postproc/audio_post_processor.h"

namespace kelto {

class KeltoHeadphone final : public AudioPostProcessor {
 public:
  static constexpr size_t kDelayFrames = 3008;
  static constexpr size_t kDelayEntries = 4097;

  // Both formats are 16-bit stereo; the factory makes it for no other.
  KeltoHeadphone(const AudioFormatRecord& input, const AudioFormatRecord& output);

  // Nothing for another format, no output buffer, or nothing pending.
  std::optional<size_t> Process() override;
  void Reset() override;

 private:
  static size_t Next(size_t entry) { return entry + 1 == kDelayEntries ? 0 : entry + 1; }

  std::unique_ptr<std::array<int16_t, kDelayEntries>> delay_;
  size_t write_ = kDelayFrames;
  size_t read_ = 0;
};

}  // namespace kelto
