// One input of the mixer: its PCM format, how its channels are routed to the output's, and the
// blocks handed to it that the mixer has not yet taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "postproc/mixer/mix_kernel.h"
#include "postproc/mixer/remix_pair_table.h"
#include "support/bytes.h"

namespace kelto {

class MixerEngine;

struct MixRoute {
  uint32_t source_offset = 0;       // bytes into the input frame
  uint32_t destination_offset = 0;  // bytes into the output frame
  uint32_t output_channel = 0;
  int32_t gain = 0;  // Q16
  std::unique_ptr<MixSingleChannelSample> kernel;
};

// What FramesBetween found.
enum class RangeFrames : uint32_t {
  kSameRate = 0,   // the source needs no resampling
  kResampled = 1,  // the count is of resampled frames
  kMissing = 3,    // a time has no record: the source gives no count
};

class MixerInputSource {
 public:
  static constexpr size_t kMaxRoutes = 32;
  static constexpr size_t kMaxFrameBytes = 64;
  static constexpr size_t kTimeRecords = 16;
  // Past this rate an interpolation's products could leave 64 bits; a source or an output beyond
  // it mixes nothing.
  static constexpr uint32_t kMaxRate = 1u << 24;
  // The buffer grows by whole frames of 1 to 8 channels of 1 to 4 bytes.
  static constexpr size_t kGrowthStep = 60480;

  explicit MixerInputSource(MixerEngine& engine);
  MixerInputSource(const MixerInputSource&) = delete;
  MixerInputSource& operator=(const MixerInputSource&) = delete;
  virtual ~MixerInputSource();

  // Empties the buffering; the routes stay. The engine's output format must be set first.
  void SetFormat(uint32_t rate, uint32_t bits, uint32_t mask);
  // One-to-one routes in frame order, and the same rate, width and mask.
  bool MatchesFormat(uint32_t rate, uint32_t bits, uint32_t mask) const;

  // A route with the gain of an attenuation in thirds of a halving (about 2 dB) below unity; the
  // slot taken, or -1 when every slot is in use.
  int AddRoute(uint32_t input_channel, uint32_t output_channel, int attenuation);
  // Replaces the routing: speakers that both layouts have go straight through, every other input
  // speaker to the first pair of `pairs` that can place it, and every gain is scaled by the largest
  // number of inputs that meet in one output channel. `pairs` ends at a zero input mask.
  void BuildRemix(std::span<const RemixPair> pairs);

  // Hands the mixer the block of times [start, stop). The pass-through path may scale `data` in
  // place.
  void Write(Bytes data, int64_t start, int64_t stop);

  // What the engine asks of its sources.
  void IntersectRange(int64_t& start, int64_t& end) const;
  void DropBefore(int64_t start, int64_t stop);
  RangeFrames FramesBetween(uint32_t engine_rate, int64_t t0, int64_t t1, uint32_t* frames) const;
  // The buffered bytes of exactly [start, stop], gains applied; empty when the source lacks them.
  Bytes LocateRange(int64_t start, int64_t stop);
  void ApplyGains(Bytes samples) const;
  // Adds the resampled, routed input of [start, stop] into `frames` output frames of the engine's
  // accumulators. Input frames that the last output did not reach wait for the next block.
  void MixInto(void* acc, size_t frames, int64_t start, int64_t stop);

  uint32_t Rate() const { return rate_; }
  uint32_t Channels() const { return channels_; }
  size_t Capacity() const { return capacity_; }
  std::span<const MixRoute> Routes() const { return {routes_.data(), route_count_}; }

 private:
  struct TimeRecord {
    int64_t time;
    size_t position;  // bytes into the buffer
  };

  // The span that the buffered blocks leave between two stamps.
  struct Stretch {
    size_t begin;
    size_t frames;
  };

  size_t FrameBytes() const { return size_t{channels_} * bytes_per_sample_; }
  bool Active() const;
  void ResetBuffering();
  void ClearRecords();
  const TimeRecord* FindRecord(int64_t time) const;
  bool FindStretch(int64_t t0, int64_t t1, Stretch& stretch) const;
  size_t ReachableFrames(size_t frames) const;
  void MakeRoom(size_t bytes);
  void Append(ConstBytes block, int64_t start, int64_t stop);
  uint8_t* Data() { return buffer_.get() + kMaxFrameBytes; }

  MixerEngine& engine_;
  uint32_t rate_ = 0;
  uint32_t bits_ = 0;
  uint32_t bytes_per_sample_ = 0;
  uint32_t channels_ = 0;
  uint32_t mask_ = 0;

  std::array<MixRoute, kMaxRoutes> routes_;
  size_t route_count_ = 0;

  std::array<TimeRecord, kTimeRecords> records_{};
  size_t read_record_ = 0;
  size_t write_record_ = 0;

  // The resampler: the next output frame lies `phase_` / the engine's rate past input frame
  // `lead_` of the next stretch; frame -1 is the held frame.
  int64_t lead_ = 0;
  int32_t phase_ = 0;
  std::array<uint8_t, kMaxFrameBytes> held_frame_{};

  // The buffered bytes lie between the read and the write offsets, always in one piece; one frame's
  // room in front of the data takes the held frame when a stretch starts from it.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  size_t read_ = 0;
  size_t write_ = 0;
};

}  // namespace kelto
