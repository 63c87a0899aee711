#include "codecs/ac3/ddplus_core.h"

#include <algorithm>
#include <cmath>

#include "codecs/ac3/ac3_au_assembler.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

using Library = Ac3DecoderLibrary;
constexpr size_t kMaxFrameBytes = 4096;  // E-AC-3: 2 × 2047 + 2

// The library channel of each output speaker; -1 for the speakers of no channel of their own.
int LibraryChannelOf(uint32_t speaker) {
  switch (speaker) {
    case kSpeakerFrontLeft:
      return Library::kLeft;
    case kSpeakerFrontRight:
      return Library::kRight;
    case kSpeakerFrontCentre:
      return Library::kCentre;
    case kSpeakerLfe:
      return Library::kLfe;
    case kSpeakerBackLeft:
    case kSpeakerBackCentre:
    case kSpeakerSideLeft:
      return Library::kLeftSurround;
    case kSpeakerBackRight:
    case kSpeakerSideRight:
      return Library::kRightSurround;
    default:
      return -1;
  }
}

// Rounds half up and saturates; not a number gives the most negative value.
template <int Bits>
int32_t Quantise(double x, double scale) {
  constexpr double kTop = double(1 << (Bits - 1));
  const double v = scale * kTop * x + 0.5;
  if (v >= kTop) return (1 << (Bits - 1)) - 1;
  if (!(v >= -kTop)) return -(1 << (Bits - 1));
  return static_cast<int32_t>(std::floor(v));
}

template <int Bits>
size_t Interleave(const std::array<const double*, DDPlusCore::kOutputSlots>& table,
                  uint32_t channels, uint32_t samples, double gain, uint8_t* out) {
  constexpr int kWidth = Bits == 16 ? 2 : 3;
  for (uint32_t i = 0; i < samples; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      const int32_t value = Quantise<Bits>(table[c][i], gain);
      StoreSample<kWidth>(out, kWidth == 2 ? value : value * (1 << (24 - Bits)));
      out += kWidth;
    }
  }
  return size_t{samples} * channels * kWidth;
}

}  // namespace

DDPlusCore::DDPlusCore(double gain)
    : library_(Library::Create()),
      channel_memory_(size_t{kOutputSlots} * Library::kMaxSamples),
      swapped_(kMaxFrameBytes),
      silence_(Library::kMaxSamples),
      gain_(gain) {}

DDPlusCore::~DDPlusCore() = default;

uint32_t DDPlusCore::OutputMode(uint32_t mask) {
  switch (mask) {
    case 0x3:
      return 2;
    case 0x7:
      return 3;
    case 0x13:
    case 0x23:
    case 0x103:
    case 0x203:
    case 0x403:
      return 4;
    case 0x33:
      return 6;
    case 0x37:
    case 0x3F:
    case 0xF7:
    case 0xFF:
    case 0x637:
    case 0x63F:
      return 7;
    default:
      break;
  }
  constexpr uint32_t kByCount[6] = {0, 1, 2, 4, 5, 7};
  return kByCount[std::min<uint32_t>(ChannelMaskBitCount(mask & ~kSpeakerLfe), 5)];
}

void DDPlusCore::SetProperty(uint32_t id, uint32_t value) {
  AudioAUDec::SetProperty(id, value);
  switch (id) {
    case DecProp_ChannelMask:
      BuildOutputTable();
      break;
    case DecProp_DDEX:
      extract_back_surround_ = value != 0;
      break;
    case DecProp_StereoSurround:
      stereo_surround_ = value != 0;
      break;
    case DecProp_DPL2:
      upmix_ = value != 0;
      break;
    case DecProp_DVS:
      virtual_speaker_mode_ = value;
      break;
    default:
      break;
  }
}

// Each speaker takes its own library channel when the output mode delivers it. A speaker that has
// none (a mono output given as front left, or a front centre pair standing in for surrounds) takes
// a delivered channel that no speaker has taken, and failing that silence: no channel the library
// delivers is lost, and none left over from an earlier frame is heard.
void DDPlusCore::BuildOutputTable() {
  output_table_.fill(nullptr);
  const uint32_t mask = Request().channelMask;
  const uint32_t mode = OutputMode(mask);
  bool delivered[Library::kChannels] = {};
  for (uint32_t rest = Ac3ModeMask(mode); rest != 0; rest &= rest - 1) {
    delivered[LibraryChannelOf(LowestSpeaker(rest))] = true;
  }
  delivered[Library::kLfe] = (mask & kSpeakerLfe) != 0;

  bool taken[Library::kChannels] = {};
  std::array<int, kOutputSlots> channel_of;
  channel_of.fill(-1);
  uint32_t slot = 0;
  for (uint32_t rest = mask; rest != 0 && slot < kOutputSlots; rest &= rest - 1, ++slot) {
    const uint32_t speaker = LowestSpeaker(rest);
    const int own = LibraryChannelOf(speaker);
    if (own >= 0 && delivered[own]) {
      channel_of[slot] = own;
      taken[own] = true;
    }
  }
  for (uint32_t k = 0; k < slot; ++k) {
    if (channel_of[k] >= 0) continue;
    for (uint32_t channel = 0; channel < Library::kLfe; ++channel) {
      if (delivered[channel] && !taken[channel]) {
        channel_of[k] = static_cast<int>(channel);
        taken[channel] = true;
        break;
      }
    }
  }
  for (uint32_t k = 0; k < slot; ++k) {
    output_table_[k] = channel_of[k] < 0
                           ? silence_.data()
                           : &channel_memory_[size_t(channel_of[k]) * Library::kMaxSamples];
  }
}

bool DDPlusCore::Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
                        AUBase* au) {
  auto* frame = dynamic_cast<AC3AU*>(au);
  if (!library_ || !frame || in_length < 2) return false;
  const AC3FrameInfo& info = frame->GetFrameInfo();

  // The library reads frames in stream byte order (0B 77).
  ConstBytes bytes(in, in_length);
  if (in[0] == 0x77 && in[1] == 0x0B) {
    if (in_length > swapped_.size()) return false;
    for (uint32_t i = 0; i + 1 < in_length; i += 2) {
      swapped_[i] = in[i + 1];
      swapped_[i + 1] = in[i];
    }
    bytes = ConstBytes(swapped_).first(in_length & ~1u);
  }

  const OutputRequest& request = Request();
  const uint32_t mask = request.channelMask;
  library_->SetOutputMode(OutputMode(mask), (mask & kSpeakerLfe) && LfeOutput());
  library_->SetStereoSurround(stereo_surround_);
  Library::ChannelBuffers buffers;
  for (uint32_t k = 0; k < Library::kChannels; ++k) {
    buffers[k] = &channel_memory_[size_t{k} * Library::kMaxSamples];
  }
  uint32_t samples = 0;
  if (!library_->Decode(bytes, info.isEac3 != 0, buffers, &samples)) return false;

  const uint32_t channels = std::min(ChannelMaskBitCount(mask), kOutputSlots);
  const size_t needed = size_t{samples} * channels * BytesPerSample(request.bitsPerSample);
  if (channels == 0 || needed > *out_length) return false;
  const std::optional<size_t> written =
      ConvertToPCM(output_table_, channels, samples, request.bitsPerSample, gain_, out);
  if (!written) return false;
  *out_length = static_cast<uint32_t>(*written);
  return true;
}

std::optional<size_t> DDPlusCore::ConvertToPCM(const std::array<const double*, kOutputSlots>& table,
                                               uint32_t channels, uint32_t samples, uint32_t bits,
                                               double gain, uint8_t* out) {
  for (uint32_t c = 0; c < channels; ++c) {
    if (!table[c]) return std::nullopt;
  }
  switch (bits) {
    case 16:
      return Interleave<16>(table, channels, samples, gain, out);
    case 20:
      return Interleave<20>(table, channels, samples, gain, out);
    case 24:
      return Interleave<24>(table, channels, samples, gain, out);
    default:
      return std::nullopt;
  }
}

bool DDPlusCore::NegotiateOutputFormat(const AudioFormatRecord& in,
                                       const AudioFormatRecord& requested, AudioFormatRecord& out) {
  out = in;
  if (requested == in || requested.SameSampling(in)) return true;
  out.bitsPerSample = requested.bitsPerSample;
  if (requested.channels > in.channels) {
    const bool virtual_mono = in.channels == 1 && requested.channels == 2 && virtual_speaker_mode_;
    const bool upmixed = in.channels == 2 && requested.channels == 6 && upmix_;
    if (!virtual_mono && !upmixed) return false;
  }
  out.channels = requested.channels;
  out.channelMask = requested.channelMask;
  return requested.sampleRate == in.sampleRate;
}

}  // namespace kelto
