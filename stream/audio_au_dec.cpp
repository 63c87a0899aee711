#include "stream/audio_au_dec.h"

#include <utility>

namespace kelto {

bool AUDecompressor::Init(const void*, uint32_t) {
  initialised_ = true;
  return true;
}

void AUDecompressor::SetProperty(uint32_t, uint32_t) {}

// The stages go from the last to the first, once nothing can be decoding through them.
AudioAUDec::~AudioAUDec() {
  MutexBaseLock hold(lock_);
  while (!chain_.empty()) chain_.pop_back();
}

void AudioAUDec::Reset() {
  MutexBaseLock hold(lock_);
  AudioAUDec::Flush();
}

void AudioAUDec::Flush() {
  MutexBaseLock hold(lock_);
  for (auto& stage : chain_) stage->Reset();
  pending_times_ = false;
}

void AudioAUDec::SetProperty(uint32_t id, uint32_t value) {
  switch (id) {
    case DecProp_Channels:
      request_.channels = value;
      break;
    case DecProp_SampleRate:
      request_.sampleRate = value;
      break;
    case DecProp_BitsPerSample:
      request_.bitsPerSample = value;
      break;
    case DecProp_ChannelMask:
      request_.channelMask = value;
      break;
    case DecProp_SamplesPerFrame:
      request_.samplesPerFrame = value;
      break;
    case DecProp_LFEType:
      lfe_output_ = value != 0;
      break;
    case DecProp_LFEMixType:
      lfe_mix_ = value != 0;
      break;
    case DecProp_CompressionMode:
      compression_mode_ = value;
      break;
    default:
      break;
  }
}

bool AudioAUDec::NegotiateOutputFormat(const AudioFormatRecord& in,
                                       const AudioFormatRecord& requested, AudioFormatRecord& out) {
  out = in;
  return requested.SameSampling(in);
}

// The decoder writes into the first stage's input and each stage into the next one's, so that the
// last writes into `out`. An in-place stage hands on the buffer it was given.
//
// A count beyond the room that was given is a fault of the decoder or the stage, and the output is
// not to be trusted: the call fails rather than hand it on.
bool AudioAUDec::DecodeThroughChain(AUBase& au, uint8_t* out, uint32_t* out_length) {
  MutexBaseLock hold(lock_);
  const ConstBytes data = au.GetData();
  const auto in_length = static_cast<uint32_t>(data.size());
  const uint32_t capacity = *out_length;
  if (chain_.empty()) {
    return Decode(data.data(), in_length, out, out_length, &au) && *out_length <= capacity;
  }

  chain_.back()->SetOutputBuffer({out, *out_length});
  for (size_t i = chain_.size() - 1; i > 0; --i) {
    chain_[i - 1]->SetOutputBuffer(chain_[i]->GetInputBuffer());
  }
  const Bytes first = chain_.front()->GetInputBuffer();
  uint32_t produced = static_cast<uint32_t>(first.size());
  if (!Decode(data.data(), in_length, first.data(), &produced, &au) || produced > first.size()) {
    return false;
  }

  for (auto& stage : chain_) {
    stage->AddInputBytes(produced);
    const std::optional<size_t> written = stage->Process();
    if (!written) return false;
    produced = static_cast<uint32_t>(*written);
  }
  if (produced > capacity) return false;
  *out_length = produced;
  return true;
}

bool AudioAUDec::DecodeRemainder(uint8_t* /*out*/, uint32_t* /*out_length*/) { return false; }

bool AudioAUDec::AddPostProcessor(PostProcKind kind, const AudioFormatRecord& in,
                                  const AudioFormatRecord& out) {
  MutexBaseLock hold(lock_);
  std::unique_ptr<AudioPostProcessor> stage = CreatePostProcessor(kind, in, out);
  if (!stage) return false;
  chain_.push_back(std::move(stage));
  return true;
}

void AudioAUDec::ClearPostProcessors() {
  MutexBaseLock hold(lock_);
  while (!chain_.empty()) chain_.pop_back();
}

bool AudioAUDec::TakePendingTimes(int64_t* start, int64_t* length) {
  if (!pending_times_) return false;
  *start = pending_start_;
  *length = pending_length_;
  pending_times_ = false;
  return true;
}

void AudioAUDec::SetPendingTimes(int64_t start, int64_t length) {
  pending_start_ = start;
  pending_length_ = length;
  pending_times_ = true;
}

const AudioFormatRecord* AudioAUDec::LastStageOutput() const {
  return chain_.empty() ? nullptr : &chain_.back()->OutputFormat();
}

uint32_t AudioAUDec::OutputChannels() const {
  const auto* last = LastStageOutput();
  return last ? last->channels : request_.channels;
}

uint32_t AudioAUDec::OutputSampleRate() const {
  const auto* last = LastStageOutput();
  return last ? last->sampleRate : request_.sampleRate;
}

uint32_t AudioAUDec::OutputBitsPerSample() const {
  const auto* last = LastStageOutput();
  return last ? last->bitsPerSample : request_.bitsPerSample;
}

uint32_t AudioAUDec::OutputChannelMask() const {
  const auto* last = LastStageOutput();
  return last ? last->channelMask : request_.channelMask;
}

}  // namespace kelto
