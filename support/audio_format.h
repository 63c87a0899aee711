#pragma once

#include <cstddef>
#include <cstdint>

namespace kelto {

// Times are counts of 100 ns.
inline constexpr int64_t kTimeUnitsPerSecond = 10'000'000;

// The whole bytes that hold a sample of `bits`.
constexpr uint32_t BytesPerSample(uint32_t bits) { return (bits + 7) / 8; }

// A format of interleaved PCM, and the length of the blocks in which it comes.
struct AudioFormatRecord {
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  uint32_t samplesPerBlock = 0;
  uint32_t channelMask = 0;  // 0: the default mask for the channel count

  size_t FrameBytes() const { return size_t{channels} * BytesPerSample(bitsPerSample); }
  size_t BlockBytes() const { return FrameBytes() * samplesPerBlock; }

  // Equal in channels, rate and bits, whatever the masks and the block lengths.
  bool SameSampling(const AudioFormatRecord& other) const {
    return channels == other.channels && sampleRate == other.sampleRate &&
           bitsPerSample == other.bitsPerSample;
  }

  bool operator==(const AudioFormatRecord&) const = default;
};

// The time that `frames` sample frames take, truncated.
constexpr int64_t FramesToTime(uint64_t frames, uint32_t sample_rate) {
  return static_cast<int64_t>(frames * kTimeUnitsPerSecond / sample_rate);
}

// Time stamps come from outside, so their sum wraps instead of overflowing.
constexpr int64_t AddTimes(int64_t time, int64_t duration) {
  return static_cast<int64_t>(static_cast<uint64_t>(time) + static_cast<uint64_t>(duration));
}

}  // namespace kelto
