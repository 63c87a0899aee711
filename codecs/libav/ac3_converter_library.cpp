/*
 * Decodes E-AC-3 frames to float planes, gathers their samples into one 1536-sample frame and
 * encodes it again as AC-3. Create opens both codecs and allocates the gathering frame once;
 * Convert appends to it and calls EncodeGathered when it is full. Finish pads what is left with
 * silence and sends it the same way, one AC-3 frame a call. The counts in State carry over from
 * call to call, so calls on one object must not overlap.
 */
#include "codecs/libav/ac3_converter_library.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/libav/libav_codec.h"

namespace kelto {
namespace {

constexpr int kAc3FrameSamples = 1536;
constexpr int64_t kBitRate = 640000;  // the most that AC-3 carries: the least loss

// A/52 audio coding modes as channel layouts, before the LFE.
constexpr uint64_t kModeLayouts[8] = {
    AV_CH_LAYOUT_STEREO, AV_CH_LAYOUT_MONO,    AV_CH_LAYOUT_STEREO, AV_CH_LAYOUT_SURROUND,
    AV_CH_LAYOUT_2_1,    AV_CH_LAYOUT_4POINT0, AV_CH_LAYOUT_2_2,    AV_CH_LAYOUT_5POINT0};

}  // namespace

struct Ac3ConverterLibrary::State {
  libav::ContextPtr decoder, encoder;
  libav::PacketPtr packet{av_packet_alloc()}, encoded{av_packet_alloc()};
  libav::FramePtr decoded{av_frame_alloc()}, gathered{av_frame_alloc()};
  std::vector<uint8_t> stream_order;  // a frame turned back into stream byte order
  // Below kAc3FrameSamples between calls: Convert caps what it adds, and EncodeGathered sets it
  // back to 0.
  int filled = 0;                     // samples of `gathered`
  int held_back = 0;                  // samples taken in that the encoder has not yet put out
};

Ac3ConverterLibrary::Ac3ConverterLibrary(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, as unique_ptr needs for deleting it.
Ac3ConverterLibrary::~Ac3ConverterLibrary() = default;

std::unique_ptr<Ac3ConverterLibrary> Ac3ConverterLibrary::Create(uint32_t sample_rate,
                                                                 uint32_t acmod, bool lfe) {
  auto state = std::make_unique<State>();
  if (!state->packet || !state->encoded || !state->decoded || !state->gathered) return nullptr;
  state->decoder = libav::OpenDecoder(AV_CODEC_ID_EAC3, [](AVCodecContext* opened) {
    opened->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
  });
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
  if (!state->decoder || !codec) return nullptr;
  state->encoder.reset(avcodec_alloc_context3(codec));
  AVCodecContext* encoder = state->encoder.get();
  if (!encoder) return nullptr;
  // The mask keeps the index inside the table; mode 7 with the LFE gives 5.1.
  const uint64_t layout = kModeLayouts[acmod & 7] | (lfe ? AV_CH_LOW_FREQUENCY : 0);
  av_channel_layout_from_mask(&encoder->ch_layout, layout);
  encoder->sample_rate = static_cast<int>(sample_rate);
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->bit_rate = kBitRate;
  if (avcodec_open2(encoder, codec, nullptr) < 0) return nullptr;

  AVFrame* gathered = state->gathered.get();
  gathered->format = AV_SAMPLE_FMT_FLTP;
  gathered->nb_samples = kAc3FrameSamples;
  gathered->sample_rate = encoder->sample_rate;
  // The layout, format and sample count must be set first: av_frame_get_buffer sizes the planes
  // from them.
  if (av_channel_layout_copy(&gathered->ch_layout, &encoder->ch_layout) < 0 ||
      av_frame_get_buffer(gathered, 0) < 0) {
    return nullptr;
  }
  return std::unique_ptr<Ac3ConverterLibrary>(new Ac3ConverterLibrary(std::move(state)));
}

bool Ac3ConverterLibrary::Convert(ConstBytes frame, Bytes out, size_t* written) {
  *written = 0;
  State& s = *state_;
  if (frame.size() >= 2 && frame[0] == 0x77 && frame[1] == 0x0B) {
    // Swapped sync word: the bytes of each pair change places, and an odd last byte is dropped, so
    // 7 bytes give 6.
    s.stream_order.resize(frame.size() & ~size_t{1});
    for (size_t i = 0; i < s.stream_order.size(); i += 2) {
      s.stream_order[i] = frame[i + 1];
      s.stream_order[i + 1] = frame[i];
    }
    frame = s.stream_order;
  }
  AVFrame* decoded = s.decoded.get();
  if (!libav::DecodeOne(s.decoder.get(), s.packet.get(), decoded, frame)) return false;
  // Nothing here resamples, so a frame at another rate than the encoder was opened with is
  // refused, before it touches the gathered samples.
  if (decoded->format != AV_SAMPLE_FMT_FLTP || decoded->sample_rate != s.encoder->sample_rate) {
    return false;
  }

  // Each channel of the AC-3 layout takes the decoded channel of the same speaker, or silence.
  AVFrame* gathered = s.gathered.get();
  // The encoder may still hold a reference to the last frame sent; this then copies the buffer,
  // with the samples gathered so far.
  if (av_frame_make_writable(gathered) < 0) return false;
  // Keeps the write inside the planes: with 1280 samples filled, at most 256 are taken.
  const int count = std::min(decoded->nb_samples, kAc3FrameSamples - s.filled);
  for (int c = 0; c < gathered->ch_layout.nb_channels; ++c) {
    const AVChannel speaker = av_channel_layout_channel_from_index(&gathered->ch_layout, c);
    const int index = av_channel_layout_index_from_channel(&decoded->ch_layout, speaker);
    auto* to = reinterpret_cast<float*>(gathered->extended_data[c]) + s.filled;
    if (index >= 0) {
      std::memcpy(to, decoded->extended_data[index], sizeof(float) * size_t(count));
    } else {
      std::fill_n(to, count, 0.0f);
    }
  }
  // The encoder puts each frame out a look-ahead late (initial_padding samples), so the end of
  // the programme stays inside it until Finish.
  if (s.held_back == 0) s.held_back = s.encoder->initial_padding;
  s.filled += count;
  if (s.filled < kAc3FrameSamples) return true;
  return EncodeGathered(out, written);
}

bool Ac3ConverterLibrary::Finish(Bytes out, size_t* written) {
  *written = 0;
  State& s = *state_;
  // With a padding of 256 and 512 samples filled, 768 are owed: one frame covers them and
  // held_back becomes 0. With 1536 or more owed, the excess over 1536 waits for the next call.
  const int owed = s.filled + s.held_back;
  if (owed == 0) return true;
  AVFrame* gathered = s.gathered.get();
  if (av_frame_make_writable(gathered) < 0) return false;
  for (int c = 0; c < gathered->ch_layout.nb_channels; ++c) {
    auto* samples = reinterpret_cast<float*>(gathered->extended_data[c]);
    // With nothing filled this silences the whole frame, which still has the samples of the one
    // before.
    std::fill(samples + s.filled, samples + kAc3FrameSamples, 0.0f);
  }
  s.held_back = std::max(owed - kAc3FrameSamples, 0);
  return EncodeGathered(out, written);
}

bool Ac3ConverterLibrary::EncodeGathered(Bytes out, size_t* written) {
  State& s = *state_;
  AVFrame* gathered = s.gathered.get();
  // Cleared before encoding, so after a failure the next Convert starts an empty frame.
  s.filled = 0;
  if (avcodec_send_frame(s.encoder.get(), gathered) < 0) return false;
  av_packet_unref(s.encoded.get());
  const int result = avcodec_receive_packet(s.encoder.get(), s.encoded.get());
  // The encoder wants more input first: a success with `*written` still 0.
  if (result == AVERROR(EAGAIN)) return true;
  if (result < 0) return false;
  const auto size = static_cast<size_t>(s.encoded->size);
  if (size > out.size()) return false;
  std::memcpy(out.data(), s.encoded->data, size);
  *written = size;
  return true;
}

}  // namespace kelto
