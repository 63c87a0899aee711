/*
 * Decodes access units to PCM through a core context that is created at the first unit with a
 * major sync and dropped by a flush or a reset. Creation also fixes the route. An MLP stream with
 * three to eight channels and no two-channel presentation, when at most two channels are
 * requested, is decoded whole into a 32-bit scratch buffer and mixed down here. Otherwise the core
 * writes straight into the caller's buffer. The format negotiation at the end works on the records
 * it is given and needs no context.
 */
#include "codecs/truehd/thd_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "codecs/truehd/thd_header.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr uint32_t kMlpSync = 0xF8726FBB;
constexpr uint32_t kMlpTwoChannelPresentation = 0x1;  // substream info bit
constexpr uint32_t kMaxStreamChannels = 8;
constexpr uint32_t kLongestAccessUnit = 160;  // samples
constexpr uint32_t kDownMixContainerBits = 32;
// Gains are fixed-point numbers with 30 fraction bits, so 1.0 is 2^30 and still fits an int32_t.
// DownMix shifts the same number of bits out again.
constexpr int kMixFractionBits = 30;
constexpr int32_t kUnity = 1 << kMixFractionBits;
constexpr int32_t kMinus3dB = 759250125;  // 2^30 / sqrt(2)
constexpr int32_t kMinus6dB = 1 << (kMixFractionBits - 1);

uint32_t ModeFor(uint32_t channels) {
  if (channels <= 2) return kThdModeTwoChannel;
  if (channels <= 6) return kThdModeSixChannel;
  return kThdModeEightChannel;
}

struct MixGains {
  int32_t left, right;
};

// Left and right gains of each speaker in a stereo down-mix: the centre and the surrounds at
// -3 dB, the back centre at -6 dB on both sides, the LFE left out.
MixGains GainsOf(uint32_t speaker) {
  switch (speaker) {
    case kSpeakerFrontLeft:
    case kSpeakerFrontLeftOfCentre:
      return {kUnity, 0};
    case kSpeakerFrontRight:
    case kSpeakerFrontRightOfCentre:
      return {0, kUnity};
    case kSpeakerFrontCentre:
    case kSpeakerTopCentre:
    case kSpeakerTopFrontCentre:
      return {kMinus3dB, kMinus3dB};
    case kSpeakerLfe:
      return {0, 0};
    case kSpeakerBackCentre:
    case kSpeakerTopBackCentre:
      return {kMinus6dB, kMinus6dB};
    case kSpeakerBackLeft:
    case kSpeakerSideLeft:
    case kSpeakerTopFrontLeft:
    case kSpeakerTopBackLeft:
      return {kMinus3dB, 0};
    // Speakers not named above end up here, with the mirror image of the left surrounds' gains.
    default:
      return {0, kMinus3dB};
  }
}

int32_t Saturate24(int64_t value) {
  // The clamp comes before the narrowing cast, since a sum of channels can pass full scale: left
  // at 1.0 plus centre at 0.707 reaches 1.707 times the range.
  return static_cast<int32_t>(std::clamp<int64_t>(value, -8388608, 8388607));
}

void StorePcm(uint8_t* at, int32_t v, uint32_t width) {
  // The value is on a 24-bit scale, so 16-bit output drops the low 8 bits: 0x123456 is stored as
  // 0x1234. The wider formats take it unshifted.
  if (width == 2)
    StoreSample<2>(at, v >> 8);
  else if (width == 3)
    StoreSample<3>(at, v);
  else
    StoreSample<4>(at, v);
}

}  // namespace

DolbyTHDDecoder::DolbyTHDDecoder() : config_(std::make_unique<ThdCoreConfig>()) {}

DolbyTHDDecoder::~DolbyTHDDecoder() {
  MutexBaseLock hold(lock_);
  // The context reads the configuration through a pointer, so it goes first, whatever order the
  // members are declared in.
  context_.reset();
}

void DolbyTHDDecoder::Reset() {
  MutexBaseLock hold(lock_);
  context_.reset();
  AudioAUDec::Reset();
}

// What follows a flush need not continue what came before: decoding starts again at a major sync.
void DolbyTHDDecoder::Flush() {
  MutexBaseLock hold(lock_);
  context_.reset();
  AudioAUDec::Flush();
}

// The presentation is chosen from the first access unit, which carries a major sync; until one
// comes there is nothing to decode.
bool DolbyTHDDecoder::CreateContext(ConstBytes first_au) {
  ThdHeaderInfo info;
  const auto length = static_cast<uint32_t>(first_au.size());
  if (ParseThdAccessUnitHeader(first_au.data(), length, info) <= 0 || !info.hasMajorSync) {
    return false;
  }
  const OutputRequest& request = Request();
  // Rounds the sample size up to whole bytes: 20 bits give a 24-bit container, and 16 stay 16.
  const uint32_t container = (request.bitsPerSample + 7) / 8 * 8;
  // The upper limit on channels matches the size of the gain table in DownMix.
  downmix_ = request.channels <= 2 && info.formatSync == kMlpSync &&
             !(info.substreamInfo & kMlpTwoChannelPresentation) && info.channels > 2 &&
             info.channels <= kMaxStreamChannels;
  ThdCoreConfig& config = *config_;
  config = {};
  config.maxSamples = request.samplesPerFrame ? request.samplesPerFrame : kLongestAccessUnit;
  config.remapMlpChannels = true;
  if (downmix_) {
    sourceMask_ = info.channelMask;
    config.channels = config.channelStride = info.channels;
    config.containerBits = kDownMixContainerBits;
    mode_ = ModeFor(info.channels);
    // Room for the most frames that one call may produce, so in this route maxSamples and the
    // buffer give the core the same limit.
    scratch_.assign(size_t{config.maxSamples} * info.channels, 0);
  } else {
    config.channels = config.channelStride = request.channels;
    config.containerBits = container;
    mode_ = ModeFor(request.channels);
  }
  context_.reset(ThdCoreCreate(config_.get(), mode_));
  return context_ != nullptr;
}

bool DolbyTHDDecoder::Decode(const uint8_t* in, uint32_t in_length, uint8_t* out,
                             uint32_t* out_length, AUBase*) {
  // A first unit without a major sync fails the call and leaves no context, so the next call tries
  // again with its own data.
  if (!context_ && in_length > 0 && !CreateContext({in, in_length})) return false;
  if (!context_ || in_length == 0) return false;

  // Without a length the capacity is taken as 0, which leaves no room for samples in the caller's
  // buffer.
  const uint32_t capacity = out_length ? *out_length : 0;
  // Each call brings a new buffer, so the offset left by the last one has no meaning here.
  ThdCoreSetReadOffset(*context_, 0);
  uint32_t frames = 0;
  if (downmix_) {
    ThdCoreDecode(*context_, {in, in_length},
                  Bytes(reinterpret_cast<uint8_t*>(scratch_.data()), scratch_.size() * 4));
    frames = DownMix({out, capacity}, ThdCoreSamplesProduced(*context_));
  } else {
    ThdCoreDecode(*context_, {in, in_length}, {out, capacity});
    frames = ThdCoreSamplesProduced(*context_);
  }
  if (out_length) {
    *out_length = frames * Request().channels * BytesPerSample(Request().bitsPerSample);
  }
  // True does not promise samples: a call that produced none reports a length of 0.
  return true;
}

// Mixes the decoded frames in `scratch_` into the requested stereo format, saturating.
uint32_t DolbyTHDDecoder::DownMix(Bytes out, uint32_t frames) const {
  const OutputRequest& request = Request();
  const uint32_t width = BytesPerSample(request.bitsPerSample);
  const uint32_t channels = request.channels;
  if (width < 2 || width > 4 || channels == 0) return 0;
  const size_t frame_bytes = size_t{channels} * width;
  frames = std::min<uint32_t>(frames, static_cast<uint32_t>(out.size() / frame_bytes));
  std::array<MixGains, kMaxStreamChannels> gains{};
  uint32_t mask = sourceMask_;
  const uint32_t source = config_->channels;
  // Channels follow the mask from its lowest bit up, and mask & (mask - 1) clears the bit just
  // used: binary 1011 gives bits 0, 1 and 3 to channels 0, 1 and 2. Channels beyond the mask's
  // bits keep zero gains and stay silent.
  for (uint32_t c = 0; c < source && mask; ++c, mask &= mask - 1)
    gains[c] = GainsOf(LowestSpeaker(mask));
  for (uint32_t f = 0; f < frames; ++f) {
    const int32_t* frame = &scratch_[size_t{f} * source];
    int64_t left = 0, right = 0;
    for (uint32_t c = 0; c < source; ++c) {
      left += int64_t{frame[c]} * gains[c].left;
      right += int64_t{frame[c]} * gains[c].right;
    }
    const int64_t round = int64_t{1} << (kMixFractionBits - 1);
    uint8_t* at = out.data() + f * frame_bytes;
    if (channels == 1) {
      // Mono is the mean of both sides. The extra bit of shift halves the sum, and the rounding
      // term doubles with it to remain half a unit.
      StorePcm(at, Saturate24((left + right + 2 * round) >> (kMixFractionBits + 1)), width);
      continue;
    }
    StorePcm(at, Saturate24((left + round) >> kMixFractionBits), width);
    StorePcm(at + width, Saturate24((right + round) >> kMixFractionBits), width);
  }
  return frames;
}

void DolbyTHDDecoder::SetProperty(uint32_t id, uint32_t value) {
  if (id == DecProp_CompressionMode && context_) {
    ThdDrcSettings drc;
    // The fields are mode, cut, boost and target. Value 1 turns range control off, 3 forces it on
    // in full, and any other value follows the stream at half strength.
    if (value == 1) {
      drc = {0, 0, 0, -31};
    } else if (value == 3) {
      drc = {2, 100, 100, -1};
    } else {
      drc = {1, 50, 50, -20};
    }
    ThdCoreSetDrc(*context_, drc);
  }
  AudioAUDec::SetProperty(id, value);
}

// The smaller presentations of a stream give 6 or 2 channels of an 8-channel stream, and 2 of a
// 6-channel one; other channel changes and every rate change are left to a later stage.
bool DolbyTHDDecoder::NegotiateOutputFormat(const AudioFormatRecord& in,
                                            const AudioFormatRecord& requested,
                                            AudioFormatRecord& out) {
  out = in;
  if (&in == &requested || in.SameSampling(requested)) return true;
  out.bitsPerSample = requested.bitsPerSample;
  const uint32_t from = in.channels, to = requested.channels;
  const bool reduction = (from == 8 && (to == 6 || to == 2)) || (from == 6 && to == 2);
  // A refusal still leaves a usable description in `out`: the requested sample size with the
  // input's channels and rate.
  if (from != to && !reduction) return false;
  out.channels = requested.channels;
  out.channelMask = requested.channelMask;
  // A differing rate also answers false, but by then `out` has the requested channels and keeps
  // the input's rate.
  return in.sampleRate == requested.sampleRate;
}

}  // namespace kelto
