#include "postproc/mixer/mixer_input_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "postproc/mixer/mixer_engine.h"
#include "support/audio_format.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

// A third of a halving at a time: 2^(-1/3) and 2^(-2/3) in Q16.
constexpr std::array<int32_t, 3> kThirdStepGains = {0x10000, 0xCB30, 0xA145};
constexpr int kSilentAttenuation = -94;

int32_t GainOfAttenuation(int attenuation) {
  if (attenuation < kSilentAttenuation) return 0;
  const int steps = -std::min(attenuation, 0);
  return kThirdStepGains[steps % 3] >> (steps / 3);
}

bool UsableRate(uint32_t rate) { return rate != 0 && rate <= MixerInputSource::kMaxRate; }

}  // namespace

// The buffer always has its frame of room in front, so that the data has an address before any
// block arrives.
MixerInputSource::MixerInputSource(MixerEngine& engine)
    : engine_(engine), buffer_(std::make_unique<uint8_t[]>(kMaxFrameBytes)) {
  ClearRecords();
}

MixerInputSource::~MixerInputSource() = default;

void MixerInputSource::SetFormat(uint32_t rate, uint32_t bits, uint32_t mask) {
  rate_ = rate;
  bits_ = bits;
  bytes_per_sample_ = BytesPerSample(bits);
  channels_ = ChannelMaskBitCount(mask);
  mask_ = mask;
  ResetBuffering();
}

bool MixerInputSource::MatchesFormat(uint32_t rate, uint32_t bits, uint32_t mask) const {
  if (route_count_ != channels_) return false;
  for (size_t j = 0; j < route_count_; ++j) {
    const uint32_t offset = static_cast<uint32_t>(j) * bytes_per_sample_;
    if (routes_[j].source_offset != offset || routes_[j].destination_offset != offset) {
      return false;
    }
  }
  return rate == rate_ && bits == bits_ && mask == mask_;
}

int MixerInputSource::AddRoute(uint32_t input_channel, uint32_t output_channel, int attenuation) {
  if (route_count_ == kMaxRoutes) return -1;
  if (input_channel >= channels_ || output_channel >= engine_.Channels()) return -1;
  MixRoute& route = routes_[route_count_];
  route.source_offset = input_channel * bytes_per_sample_;
  route.destination_offset = output_channel * engine_.BytesPerSample();
  route.output_channel = output_channel;
  route.gain = GainOfAttenuation(attenuation);
  route.kernel = CreateMixKernel(bits_, engine_.Bits());
  return static_cast<int>(route_count_++);
}

void MixerInputSource::BuildRemix(std::span<const RemixPair> pairs) {
  for (MixRoute& route : routes_) route = MixRoute{};
  route_count_ = 0;

  std::array<uint32_t, kMaxRoutes> fan_in{};
  const uint32_t output_mask = engine_.Mask();
  auto route = [&](uint32_t input_speaker, uint32_t output_speaker) {
    const uint32_t out = ChannelIndex(output_mask, output_speaker);
    if (AddRoute(ChannelIndex(mask_, input_speaker), out, 0) >= 0) ++fan_in[out];
  };

  ForEachRemixRoute(mask_, output_mask, pairs, route);

  // Every contribution is scaled alike, so that the fullest output channel cannot overflow.
  const uint32_t widest = std::max(*std::max_element(fan_in.begin(), fan_in.end()), 1u);
  for (size_t i = 0; i < route_count_; ++i) {
    routes_[i].gain = kUnityGain / static_cast<int32_t>(widest);
  }
}

void MixerInputSource::Write(Bytes data, int64_t start, int64_t stop) {
  if (engine_.MixIntoMaster(*this, data, start, stop)) {
    ResetBuffering();
    return;
  }
  Append(data, start, stop);
  engine_.MixAndDeliver();
}

void MixerInputSource::IntersectRange(int64_t& start, int64_t& end) const {
  const int64_t first = records_[read_record_].time;
  const int64_t last = records_[write_record_].time;
  if (start < first || start == -1 || first == -1) start = first;
  if (!(end <= last && end != -1 && last != -1)) end = last;
}

void MixerInputSource::DropBefore(int64_t, int64_t stop) {
  while (read_record_ != write_record_ && records_[read_record_].time < stop) {
    read_record_ = (read_record_ + 1) % kTimeRecords;
  }
  if (read_record_ != write_record_) {
    read_ = records_[read_record_].position;
  } else {
    read_ = write_ = 0;
  }
}

RangeFrames MixerInputSource::FramesBetween(uint32_t engine_rate, int64_t t0, int64_t t1,
                                            uint32_t* frames) const {
  Stretch stretch;
  if (!FindStretch(t0, t1, stretch)) return RangeFrames::kMissing;
  const size_t reachable = Active() ? ReachableFrames(stretch.frames) : 0;
  *frames = static_cast<uint32_t>(std::min<size_t>(reachable, UINT32_MAX));
  return engine_rate == rate_ ? RangeFrames::kSameRate : RangeFrames::kResampled;
}

Bytes MixerInputSource::LocateRange(int64_t start, int64_t stop) {
  Stretch stretch;
  if (!FindStretch(start, stop, stretch)) return {};
  const Bytes samples(Data() + stretch.begin, stretch.frames * FrameBytes());
  ApplyGains(samples);
  return samples;
}

void MixerInputSource::ApplyGains(Bytes samples) const {
  const size_t frame = FrameBytes();
  const size_t scaled = std::min<size_t>(route_count_, channels_);
  if (frame == 0 || channels_ > kMaxRoutes) return;
  if (std::all_of(routes_.begin(), routes_.begin() + scaled,
                  [](const MixRoute& r) { return r.gain == kUnityGain; })) {
    return;
  }
  auto scale = [&]<int Width>() {
    for (size_t at = 0; at + frame <= samples.size(); at += frame) {
      for (size_t c = 0; c < scaled; ++c) {
        uint8_t* sample = samples.data() + at + c * Width;
        const int64_t product = int64_t{LoadSample<Width>(sample)} * routes_[c].gain;
        StoreSample<Width>(sample, static_cast<int32_t>(product >> 16));
      }
    }
  };
  WithSampleWidth(bytes_per_sample_, scale);
}

// The resampler walks the stream as one: output frame k lies at input position k x I / E, and it
// is mixed once the frames around that position have arrived. At phase 0 the output is its input
// frame itself, so at equal rates every frame goes out in the block that brought it.
void MixerInputSource::MixInto(void* acc, size_t frames, int64_t start, int64_t stop) {
  if (!Active()) return;
  const size_t frame = FrameBytes();
  Stretch stretch;
  if (!FindStretch(start, stop, stretch)) stretch = {read_, (write_ - read_) / frame};
  const auto n = static_cast<int64_t>(stretch.frames);
  if (lead_ >= n) {
    lead_ -= n;
    return;
  }

  uint8_t* first = Data() + stretch.begin;
  if (lead_ < 0) std::memcpy(first - frame, held_frame_.data(), frame);
  const size_t count = std::min(ReachableFrames(stretch.frames), frames);
  const uint8_t* base = first + lead_ * static_cast<int64_t>(frame);
  const auto input_rate = static_cast<int32_t>(rate_);
  const auto output_rate = static_cast<int32_t>(engine_.Rate());
  const bool same_rate = input_rate == output_rate && phase_ == 0;
  const ResampleStep step{phase_, input_rate, output_rate};
  const size_t acc_bytes = MixAccumulatorBytes(engine_.Bits());
  for (size_t i = 0; i < route_count_; ++i) {
    const MixRoute& route = routes_[i];
    if (!route.kernel || route.output_channel >= engine_.Channels() ||
        route.source_offset + bytes_per_sample_ > frame) {
      continue;
    }
    const MixRun run{base + route.source_offset,
                     frame,
                     static_cast<uint8_t*>(acc) + route.output_channel * acc_bytes,
                     engine_.Channels(),
                     count,
                     route.gain};
    if (same_rate) {
      route.kernel->Accumulate(run);
    } else {
      route.kernel->AccumulateResampled(run, step);
    }
  }

  int64_t next = lead_ + static_cast<int64_t>(count);
  if (!same_rate) {
    const int64_t advance = phase_ + static_cast<int64_t>(count) * input_rate;
    next = lead_ + advance / output_rate;
    phase_ = static_cast<int32_t>(advance % output_rate);
  }
  // The engine may ask for fewer frames than the stretch reaches (a source of another rate beside
  // one of the output's); the frames past them cannot wait, since the stretch is released.
  lead_ = std::max<int64_t>(next - n, -1);
  if (lead_ < 0) std::memcpy(held_frame_.data(), first + (n - 1) * frame, frame);
}

bool MixerInputSource::Active() const {
  const size_t frame = FrameBytes();
  return UsableRate(rate_) && UsableRate(engine_.Rate()) && frame != 0 && frame <= kMaxFrameBytes;
}

void MixerInputSource::ResetBuffering() {
  read_ = write_ = 0;
  ClearRecords();
  lead_ = 0;
  phase_ = 0;
  held_frame_.fill(0);
}

void MixerInputSource::ClearRecords() {
  records_.fill({-1, SIZE_MAX});
  read_record_ = write_record_ = 0;
}

const MixerInputSource::TimeRecord* MixerInputSource::FindRecord(int64_t time) const {
  for (size_t i = read_record_;; i = (i + 1) % kTimeRecords) {
    if (records_[i].time == time) return &records_[i];
    if (i == write_record_) return nullptr;
  }
}

bool MixerInputSource::FindStretch(int64_t t0, int64_t t1, Stretch& stretch) const {
  const TimeRecord* from = FindRecord(t0);
  const TimeRecord* to = FindRecord(t1);
  const size_t frame = FrameBytes();
  if (!from || !to || to->position < from->position || frame == 0) return false;
  stretch = {from->position, (to->position - from->position) / frame};
  return true;
}

// The output frames whose positions lie within the next stretch of `frames` input frames.
size_t MixerInputSource::ReachableFrames(size_t frames) const {
  const int64_t last = static_cast<int64_t>(frames) - 1;
  if (lead_ > last) return 0;
  if (rate_ == engine_.Rate() && phase_ == 0) return static_cast<size_t>(last - lead_ + 1);
  const int64_t room = (last - lead_) * int64_t{engine_.Rate()} - phase_;
  return room < 0 ? 0 : static_cast<size_t>(room / rate_ + 1);
}

void MixerInputSource::MakeRoom(size_t bytes) {
  const size_t used = write_ - read_;
  if (used + bytes > capacity_) {
    const size_t steps = (used + bytes - capacity_ + kGrowthStep - 1) / kGrowthStep;
    const size_t capacity = capacity_ + steps * kGrowthStep;
    auto grown = std::make_unique<uint8_t[]>(kMaxFrameBytes + capacity);
    if (used) std::memcpy(grown.get() + kMaxFrameBytes, Data() + read_, used);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  } else if (write_ + bytes > capacity_) {
    std::memmove(Data(), Data() + read_, used);
  } else {
    return;
  }
  for (size_t i = read_record_;; i = (i + 1) % kTimeRecords) {
    records_[i].position -= read_;
    if (i == write_record_) break;
  }
  read_ = 0;
  write_ = used;
}

// A source whose format the mixer cannot take keeps its times, so that it holds no other source
// back, but none of its bytes.
void MixerInputSource::Append(ConstBytes block, int64_t start, int64_t stop) {
  const ConstBytes data = Active() ? block : ConstBytes{};
  if (read_record_ == write_record_) {
    read_record_ = write_record_ = 0;
    read_ = write_ = 0;
    records_[0] = {start, 0};
  } else {
    const size_t before = (write_record_ + kTimeRecords - 1) % kTimeRecords;
    if (data.empty() && records_[write_record_].position == records_[before].position) {
      // Empty blocks in a row make one empty range, so that they cannot fill the records.
      records_[write_record_].time = stop;
      return;
    }
    if ((write_record_ + 1) % kTimeRecords == read_record_) {
      // Every record is taken by blocks that the mixer has not taken: the oldest gives way.
      read_record_ = (read_record_ + 1) % kTimeRecords;
      read_ = records_[read_record_].position;
      lead_ = 0;
    }
  }
  MakeRoom(data.size());
  if (!data.empty()) std::memcpy(Data() + write_, data.data(), data.size());
  write_ += data.size();
  write_record_ = (write_record_ + 1) % kTimeRecords;
  records_[write_record_] = {stop, write_};
}

}  // namespace kelto
