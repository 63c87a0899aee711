#include "codecs/dts/dts_hd_audio_decoder.h"

#include "codecs/dts/dts_au_assembler.h"
#include "codecs/dts/pcm_interleavers.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kSmallLayoutChannels = 6;
constexpr uint32_t kSmallLayoutRate = 48000;

}  // namespace

DTSHDAudioDecoder::DTSHDAudioDecoder() = default;
DTSHDAudioDecoder::~DTSHDAudioDecoder() = default;

void DTSHDAudioDecoder::Flush() {
  MutexBaseLock hold(lock_);
  AudioAUDec::Flush();
  if (library_) library_->ResetStream();
}

void DTSHDAudioDecoder::Reset() {
  MutexBaseLock hold(lock_);
  AudioAUDec::Reset();
  library_.reset();
  frames_decoded_ = 0;
}

// The LFE mode is part of the configuration, so the first frame already has its LFE.
void DTSHDAudioDecoder::Configure(int32_t frame_amode) {
  const OutputRequest& request = Request();
  DtsDecoderLibrary::Config& config = library_->Configuration();
  config.atMostSixChannels =
      request.channels <= kSmallLayoutChannels && request.sampleRate <= kSmallLayoutRate;
  config.bitsPerSample = request.bitsPerSample;
  const int32_t amode = FindNearestDtsAmode(request.channelMask, frame_amode);
  if (amode != -1) config.amode = amode;
  config.lfe = (request.channelMask & kSpeakerLfe) && LfeOutput() ? DtsDecoderLibrary::kDeliverLfe
                                                                  : DtsDecoderLibrary::kNoLfe;
  if (!library_->Configure()) return;  // the previous configuration stays; the next frame retries
  configured_channels_ = request.channels;
  configured_rate_ = request.sampleRate;
  configured_bits_ = request.bitsPerSample;
  configured_mask_ = request.channelMask;
}

bool DTSHDAudioDecoder::Decode(const uint8_t* in, uint32_t in_length, uint8_t* out,
                               uint32_t* out_length, AUBase* au) {
  auto* frame = dynamic_cast<DTSAU*>(au);
  if (!frame) return false;
  if (!library_) {
    library_ = DtsDecoderLibrary::Create();
    if (!library_) return false;
    frames_decoded_ = configured_channels_ = configured_rate_ = configured_bits_ = 0;
    configured_mask_ = 0;
  }
  // A reconfiguration follows a change of the request, not of what the stream turned out to be,
  // so that a stream whose rate differs from the request is not reopened at every frame. A new
  // mask counts too: the library lays out only the speakers it was configured for, and a speaker
  // it leaves out would be silent.
  const OutputRequest& request = Request();
  if (request.channels != configured_channels_ || request.sampleRate != configured_rate_ ||
      request.bitsPerSample != configured_bits_ || request.channelMask != configured_mask_) {
    Configure(static_cast<int32_t>(frame->GetFrameInfo().amode));
  }

  ++frames_decoded_;
  if (!library_->Decode(ConstBytes(in, in_length))) {
    *out_length = 0;
    return false;
  }
  library_mask_ = library_->Format().channelMask;
  const size_t written = WriteOutput(library_->Samples(), out, *out_length);
  if (written == 0) return false;
  *out_length = static_cast<uint32_t>(written);
  return true;
}

size_t DTSHDAudioDecoder::WriteOutput(uint32_t frames, uint8_t* out, size_t capacity) {
  const OutputRequest& request = Request();
  const uint32_t library_bits = library_->Format().bitsPerSample;
  const size_t needed = size_t{frames} * ChannelMaskBitCount(request.channelMask) *
                        BytesPerSample(request.bitsPerSample == 20 ? 24 : request.bitsPerSample);
  if (needed > capacity) return 0;

  const PairPlanes planes{library_->Plane(0), library_->Plane(1), library_->Plane(2),
                          library_->Plane(3)};
  auto select = [&](int index, int* score) {
    return kInterleaverSelectors[index](library_bits, library_mask_, request.bitsPerSample,
                                        request.channelMask, score);
  };
  int score = 0;
  if (cached_interleaver_ >= 0) {
    if (InterleaveWorker worker = select(cached_interleaver_, &score);
        worker && score == cached_score_) {
      return worker(frames, out, planes);
    }
  }
  int best_score = 1;
  cached_interleaver_ = cached_score_ = -1;
  InterleaveWorker best = nullptr;
  for (int index = 0; kInterleaverSelectors[index]; ++index) {
    InterleaveWorker worker = select(index, &score);
    if (worker && score > best_score) {
      best = worker;
      best_score = cached_score_ = score;
      cached_interleaver_ = index;
    }
  }
  if (best) return best(frames, out, planes);
  return CopyThroughChain(planes, request.channelMask, request.bitsPerSample, frames, out,
                          capacity);
}

bool DTSHDAudioDecoder::NegotiateOutputFormat(const AudioFormatRecord& in,
                                              const AudioFormatRecord& requested,
                                              AudioFormatRecord& out) {
  out = in;
  // The decoder writes any layout of as many channels itself.
  if (requested == in) return true;
  out.bitsPerSample = requested.bitsPerSample;
  if (requested.channels > in.channels) return false;
  out.channels = requested.channels;
  out.channelMask = requested.channelMask;
  return requested.sampleRate == in.sampleRate;
}

}  // namespace kelto
