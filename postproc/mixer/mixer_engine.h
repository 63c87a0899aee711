// Mixes one or more sources into one output format and hands each mixed block to its receivers.
// Sources stamp their blocks with times, and a range is mixed only when every source holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "postproc/mixer/mixer_dest.h"
#include "postproc/mixer/mixer_input_source.h"
#include "support/bytes.h"

namespace kelto {

class MixerEngine {
 public:
  static constexpr uint32_t kUnset = 0xFFFFFFFF;
  // One pass mixes at most this many output samples (seconds of any real stream); what a block of
  // an absurd rate ratio would give past them is lost.
  static constexpr size_t kMaxMixedSamples = size_t{1} << 22;

  MixerEngine() = default;
  MixerEngine(const MixerEngine&) = delete;
  MixerEngine& operator=(const MixerEngine&) = delete;
  virtual ~MixerEngine() = default;

  void SetOutputFormat(uint32_t rate, uint32_t bits, uint32_t mask);
  // A source of exactly the output format is passed through, and the others mixed into it.
  void SelectMaster();
  void AddInput(MixerInputSource& source);
  void AddDest(MixerDest& dest);

  // The pass-through path, offered every block before its source buffers it: true when the block
  // was mixed and delivered as it stands.
  bool MixIntoMaster(MixerInputSource& source, Bytes data, int64_t start, int64_t stop);
  // Mixes and delivers the range that every source now holds.
  void MixAndDeliver();

  uint32_t Rate() const { return rate_; }
  uint32_t Bits() const { return bits_; }
  uint32_t BytesPerSample() const { return bytes_per_sample_; }
  uint32_t Channels() const { return channels_; }
  uint32_t Mask() const { return mask_; }
  const MixerInputSource* Master() const { return master_; }

 private:
  bool OthersCover(const MixerInputSource& master, int64_t start, int64_t stop);
  bool OutputLength(int64_t start, int64_t end, uint32_t& frames) const;
  void* ClearedAccumulators(size_t samples);
  void MixOthersInto(const MixerInputSource* except, void* acc, size_t frames, int64_t start,
                     int64_t stop);
  void Deliver(ConstBytes first, ConstBytes second, int64_t start, int64_t stop);
  void MixOverMaster(Bytes samples, int64_t start, int64_t stop);
  void MixBuffered(int64_t start, int64_t end);

  MixerInputSource* master_ = nullptr;
  MixerInputSource* candidate_ = nullptr;
  std::map<MixerInputSource*, int> sources_;
  std::map<MixerDest*, int> dests_;
  uint32_t rate_ = kUnset;
  uint32_t bits_ = kUnset;
  uint32_t bytes_per_sample_ = kUnset;
  uint32_t channels_ = 0;
  uint32_t mask_ = kUnset;

  // Kept from block to block, so that steady streaming allocates nothing.
  std::vector<int32_t> acc32_;
  std::vector<int64_t> acc64_;
  std::vector<uint8_t> scratch_;
};

}  // namespace kelto
