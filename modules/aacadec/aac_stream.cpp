#include "modules/aacadec/aac_stream.h"

#include <bit>
#include <cstring>

#include "codecs/aac/program_config.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace aacadec {
namespace {

constexpr uint32_t kPcmBits = 16;
constexpr uint32_t kFramesPerFrame = 1024;
constexpr uint32_t kAdtsHeaderBytes = 7;

// The header's own announcement: ISO/IEC 14496-3 tables 1.18 and 1.19.
constexpr uint32_t kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000,  0,     0,     0,     0};
constexpr uint32_t kConfigurationMasks[8] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0xFF};

}  // namespace

struct Announced {
  uint32_t rate = 0;
  uint32_t mask = 0;  // 0: as the decoder lays the channels out
};

namespace {

uint32_t SpeakerOf(const AVChannelLayout& layout, int index) {
  const AVChannel channel = av_channel_layout_channel_from_index(&layout, index);
  return channel >= 0 && channel < 32 ? 1u << channel : 0;
}

}  // namespace

// Channel configuration 0 leaves the speakers to a program configuration element, which a stream
// may carry in its first frame only.
bool AacStream::ReadAnnouncement(const std::vector<uint8_t>& frame, Announced* announced) {
  if (frame.size() < kAdtsHeaderBytes || frame[0] != 0xFF || (frame[1] & 0xF6) != 0xF0)
    return false;
  announced->rate = kSampleRates[(frame[2] >> 2) & 0xF];
  const uint32_t configuration = (frame[2] & 0x1) << 2 | frame[3] >> 6;
  announced->mask = kConfigurationMasks[configuration];
  if (configuration == 0) {
    const kelto::ProgramConfigLayout layout =
        kelto::ReadAdtsProgramConfig(frame.data(), frame.size());
    if (layout.result == kelto::ProgramConfigLayout::kLayout) program_mask_ = layout.mask;
    announced->mask = program_mask_;
  }
  return announced->rate != 0;
}

void StreamInfo::Set(size_t offset, uint32_t value) {
  std::memcpy(&bytes[offset], &value, sizeof value);
}

AacStream::~AacStream() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

bool AacStream::Open() {
  info_.Set(StreamInfo::kBitsOffset, kPcmBits);
  info_.Set(StreamInfo::kStateOffset, StreamInfo::kStateFailed);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  context_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  return context_ && packet_ && frame_ && avcodec_open2(context_, codec, nullptr) == 0;
}

void AacStream::Push(const uint8_t* data, uint32_t bytes) {
  if (data) pending_.assign(data, data + bytes);
}

// The frame that announces the stream may carry a program configuration: the first frame itself,
// or the configuration alone when the stream is opened at a frame after the one that carried it.
// The decoder is given the element by itself at once, so that it knows the channels of the frames
// to come, without audio that would leave its traces. Of a frame without audio the decoder does
// not take the header's rate: the context is told it.
void AacStream::LearnLayout(const std::vector<uint8_t>& frame, uint32_t rate) {
  std::vector<uint8_t> alone = kelto::AdtsProgramConfigFrame(frame.data(), frame.size());
  if (alone.empty()) return;
  context_->sample_rate = static_cast<int>(rate);
  packet_->data = alone.data();
  packet_->size = static_cast<int>(alone.size());
  if (avcodec_send_packet(context_, packet_) != 0) return;
  while (avcodec_receive_frame(context_, frame_) == 0) av_frame_unref(frame_);
}

// Before the output is given, the frame is only read for what its header announces: decoding it
// then would leave its traces in the decoder's state when the same frame comes again.
bool AacStream::Decode() {
  if (!context_) return false;
  bool decoded = false;
  if (output_) {
    decoded = DecodeFrame();
  } else {
    Announced announced;
    decoded = ReadAnnouncement(pending_, &announced);
    if (decoded) {
      LearnLayout(pending_, announced.rate);
      info_.Set(StreamInfo::kRateOffset, announced.rate);
      info_.Set(StreamInfo::kChannelsOffset, static_cast<uint32_t>(std::popcount(announced.mask)));
      info_.Set(StreamInfo::kMaskOffset, announced.mask);
      info_.Set(StreamInfo::kFramesOffset, kFramesPerFrame);
      info_.Set(StreamInfo::kStateOffset, 0);
    }
  }
  pending_.clear();
  return decoded;
}

bool AacStream::DecodeFrame() {
  const uint32_t capacity = output_->size;
  output_->size = 0;
  Announced announced;
  if (!ReadAnnouncement(pending_, &announced)) return false;
  packet_->data = pending_.data();
  packet_->size = static_cast<int>(pending_.size());
  if (avcodec_send_packet(context_, packet_) != 0) return false;
  if (avcodec_receive_frame(context_, frame_) != 0) return false;

  const AVChannelLayout& layout = frame_->ch_layout;
  uint32_t mask = announced.mask;
  std::vector<SourceChannel> source;
  const bool planar = frame_->format == AV_SAMPLE_FMT_FLTP;
  if (!planar || layout.nb_channels <= 0 || layout.nb_channels > static_cast<int>(kMaxChannels)) {
    av_frame_unref(frame_);
    return false;
  }
  // A layout that the decoder leaves unnamed comes in the order of the announced speakers.
  const bool unnamed =
      layout.order == AV_CHANNEL_ORDER_UNSPEC && std::popcount(mask) == layout.nb_channels;
  uint32_t decoded_mask = 0;
  for (int ch = 0; ch < layout.nb_channels; ++ch) {
    const uint32_t rest = mask & ~decoded_mask;
    const uint32_t speaker = unnamed ? rest & (0 - rest) : SpeakerOf(layout, ch);
    decoded_mask |= speaker;
    source.push_back({reinterpret_cast<const float*>(frame_->extended_data[ch]), speaker});
  }
  if (mask == 0) mask = decoded_mask;

  // Spectral band replication gives twice the announced rate; nothing else may differ.
  const auto rate = static_cast<uint32_t>(frame_->sample_rate);
  const bool halve = rate == 2 * announced.rate;
  const auto frames = static_cast<uint32_t>(frame_->nb_samples);
  bool ok = (rate == announced.rate || halve) && frames == (halve ? 2 : 1) * kFramesPerFrame;
  if (ok) {
    uint32_t written = 0;
    ok = shaper_.Shape(source, frames, halve, mask, output_->buffer, capacity, &written);
    output_->size = written;
  }
  av_frame_unref(frame_);
  return ok;
}

}  // namespace aacadec
