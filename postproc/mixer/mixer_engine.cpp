/*
 * Mixes a block by one of two paths. A source first offers its block to MixIntoMaster, which mixes
 * in place if that source is the master and the others already hold the range. Otherwise the
 * source buffers the block and calls MixAndDeliver, which finds the range common to all sources
 * and mixes over the master's buffered samples, or into a scratch block when there is no master.
 * Both paths sum in wide accumulators and narrow once before delivery.
 */
#include "postproc/mixer/mixer_engine.h"

#include <algorithm>

#include "support/audio_format.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

bool KnownWidth(uint32_t bits) {
  return bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32;
}

}  // namespace

void MixerEngine::SetOutputFormat(uint32_t rate, uint32_t bits, uint32_t mask) {
  if (rate == rate_ && bits == bits_ && mask == mask_) return;
  rate_ = rate;
  bits_ = bits;
  bytes_per_sample_ = kelto::BytesPerSample(bits);
  channels_ = ChannelMaskBitCount(mask);
  mask_ = mask;
  SelectMaster();
}

// Among several matching sources the first in the map's order wins, which is the order of their
// addresses and not of their adding.
void MixerEngine::SelectMaster() {
  for (const auto& [source, uses] : sources_) {
    if (source->MatchesFormat(rate_, bits_, mask_)) {
      master_ = source;
      return;
    }
  }
}

void MixerEngine::AddInput(MixerInputSource& source) { ++sources_[&source]; }

void MixerEngine::AddDest(MixerDest& dest) { ++dests_[&dest]; }

bool MixerEngine::MixIntoMaster(MixerInputSource& source, Bytes data, int64_t start, int64_t stop) {
  if (&source == master_ && OthersCover(source, start, stop)) {
    // The gains go in first, because these samples become the starting sums and no kernel scales
    // them later.
    master_->ApplyGains(data);
    MixOverMaster(data, start, stop);
    Deliver(data, {}, start, stop);
    candidate_ = nullptr;
    return true;
  }
  // A source noted as candidate earlier, such as one that lacked the range, takes over if it has
  // the output format; its next blocks may then pass through.
  if (candidate_ && candidate_->MatchesFormat(rate_, bits_, mask_)) master_ = candidate_;
  return false;
}

void MixerEngine::MixAndDeliver() {
  // -1 stands for a bound not yet set. Sources holding [0, 30) and [10, 20) narrow the range to
  // [0, 30) and then to [10, 20).
  int64_t start = -1;
  int64_t end = -1;
  for (auto it = sources_.begin(); it != sources_.end(); ++it) {
    it->first->IntersectRange(start, end);
    if (start >= end) {
      if (std::next(it) != sources_.end()) candidate_ = std::next(it)->first;
      return;
    }
  }
  if (master_) {
    const Bytes samples = master_->LocateRange(start, end);
    if (!samples.empty()) {
      MixOverMaster(samples, start, end);
      Deliver(samples, {}, start, end);
      // MixOthersInto passes over the master, so its range is released here, once the receivers
      // have read the samples out of its buffer.
      master_->DropBefore(start, end);
    }
  } else {
    MixBuffered(start, end);
  }
  candidate_ = nullptr;
}

// Leaves in `candidate_` the source that fell short. For a block [100, 200), one that holds only
// [100, 150) cuts `e` to 150 and fails the check.
bool MixerEngine::OthersCover(const MixerInputSource& master, int64_t start, int64_t stop) {
  for (const auto& [source, uses] : sources_) {
    if (source == &master) continue;
    candidate_ = source;
    int64_t s = start;
    int64_t e = stop;
    source->IntersectRange(s, e);
    if (s != start || e != stop) return false;
  }
  return true;
}

// A source at the output's rate gives the length; a resampled one only when no source does.
bool MixerEngine::OutputLength(int64_t start, int64_t end, uint32_t& frames) const {
  bool found = false;
  for (const auto& [source, uses] : sources_) {
    uint32_t count = 0;
    switch (source->FramesBetween(rate_, start, end, &count)) {
      case RangeFrames::kSameRate:
        frames = count;
        // This count replaces one already taken from a resampled source.
        return true;
      case RangeFrames::kResampled:
        if (!found) frames = count;
        found = true;
        break;
      case RangeFrames::kMissing:
        break;
    }
  }
  return found;
}

// A resampled block may give a frame more than the longest so far, as the frames that waited
// arrive; a quarter to spare keeps steady streaming from allocating for it.
template <class T>
static void GrowWithRoom(std::vector<T>& buffer, size_t size) {
  // A request for 1000 elements makes 1250; the buffer never shrinks.
  if (buffer.size() < size) buffer.resize(size + size / 4);
}

// Only the first `samples` sums are cleared; older ones may remain past them. The vector chosen
// must agree with the accumulator type of the kernels, which cast the pointer back.
void* MixerEngine::ClearedAccumulators(size_t samples) {
  auto cleared = [samples](auto& acc) {
    GrowWithRoom(acc, samples);
    std::fill_n(acc.begin(), samples, 0);
    return static_cast<void*>(acc.data());
  };
  return MixAccumulatorBytes(bits_) == sizeof(int64_t) ? cleared(acc64_) : cleared(acc32_);
}

void MixerEngine::MixOthersInto(const MixerInputSource* except, void* acc, size_t frames,
                                int64_t start, int64_t stop) {
  for (const auto& [source, uses] : sources_) {
    if (source == except) continue;
    source->MixInto(acc, frames, start, stop);
    // Dropping comes after mixing, since MixInto finds its bytes through the time records that
    // this releases.
    source->DropBefore(start, stop);
  }
}

void MixerEngine::Deliver(ConstBytes first, ConstBytes second, int64_t start, int64_t stop) {
  for (const auto& [dest, uses] : dests_) {
    if (uses != 0) dest->Write(first, second, start, stop);
  }
}

// The master's samples are the starting sums; the others add into them.
void MixerEngine::MixOverMaster(Bytes samples, int64_t start, int64_t stop) {
  const size_t frame = size_t{channels_} * bytes_per_sample_;
  // With no frame size or an unknown width nothing is mixed, but the other sources still release
  // the range.
  const size_t frames = frame != 0 && KnownWidth(bits_) ? samples.size() / frame : 0;
  void* acc = ClearedAccumulators(frames * channels_);
  LoadMixedSamples(bits_, samples, acc);
  // The others add before the sums are narrowed. At 16 bits, 30000 + 10000 - 15000 gives 25000;
  // clipping the first sum to 32767 would leave 17767.
  MixOthersInto(master_, acc, frames, start, stop);
  StoreMixedSamples(bits_, acc, samples.first(frames * frame));
}

void MixerEngine::MixBuffered(int64_t start, int64_t end) {
  uint32_t frames = 0;
  // Returning here drops nothing, so the sources keep their blocks.
  if (!OutputLength(start, end, frames) || frames == 0) return;
  // The division keeps whole frames: six channels allow 699050 of them.
  if (channels_ != 0) frames = std::min<uint32_t>(frames, kMaxMixedSamples / channels_);
  const size_t samples = size_t{frames} * channels_;
  const size_t bytes = samples * bytes_per_sample_;
  GrowWithRoom(scratch_, bytes);
  const Bytes out(scratch_.data(), bytes);
  void* acc = ClearedAccumulators(samples);
  MixOthersInto(nullptr, acc, frames, start, end);
  if (KnownWidth(bits_)) {
    StoreMixedSamples(bits_, acc, out);
  } else {
    // Storing does nothing for an unknown width, and the reused scratch block would otherwise
    // deliver old bytes.
    std::fill(out.begin(), out.end(), 0);
  }
  Deliver(out, {}, start, end);
}

}  // namespace kelto
