// Bare libavcodec over a file in memory: what a user would run in place of the module. The whole
// input is read first; then libavcodec's parser frames it, its decoder decodes each frame, and a
// plain loop interleaves the decoder's planes into little-endian PCM of the width asked for. Built
// for Windows by the module's toolchain, it is the peer of the module in a graph under the same
// Wine.
//
//   libav_bench CODEC BITS FILE [OUTPUT.pcm]
//
// CODEC is a libavcodec decoder (ac3 eac3 dca truehd mlp mp2 mp2float), BITS 16 or 24. Prints the
// time of one decode, from opening the decoder to the last frame: the benchmark runs it several
// times, alternating with the module. OUTPUT.pcm takes the PCM of that decode.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// What a float sample becomes at BITS: clamped to the width's range and rounded to nearest, halves
// up or, with `kHalfEven`, to even (adding 1.5 x 2^52 rounds so in the default rounding mode),
// with no call into the C library per sample.
// The module rounds AC-3 the first way and DTS the second; either costs the same.
constexpr double kRoundingShift = 6755399441055744.0;

template <int Bits, bool kHalfEven>
int32_t FromFloat(float x) {
  constexpr double kTop = double(1 << (Bits - 1));
  const double v = std::clamp(double(x) * kTop, -kTop, kTop - 1);
  if constexpr (kHalfEven) {
    return static_cast<int32_t>(std::bit_cast<uint64_t>(v + kRoundingShift));
  } else {
    // Floored by truncating and stepping down from above: no call into the maths library.
    const double up = v + 0.5;
    const auto truncated = static_cast<int32_t>(up);
    return truncated - (static_cast<double>(truncated) > up ? 1 : 0);
  }
}

struct Output {
  int bits = 16;
  bool halfEven = false;
  std::vector<uint8_t> buffer;  // one frame's PCM, reused
  uint64_t bytes = 0;
  std::FILE* keep = nullptr;
};

// One sample of the decoder's type as a value at the output's width.
template <int Bits, bool kHalfEven>
int32_t Widen(int16_t v) {
  return Bits == 16 ? v : v * 256;
}
template <int Bits, bool kHalfEven>
int32_t Widen(int32_t v) {
  return v >> (32 - Bits);
}
template <int Bits, bool kHalfEven>
int32_t Widen(float v) {
  return FromFloat<Bits, kHalfEven>(v);
}

// The frame's samples, planar or packed, interleaved at the output's width.
template <typename Sample, int Bits, bool kHalfEven>
void InterleaveAs(const AVFrame& frame, bool planar, uint8_t* out) {
  constexpr int kWidth = Bits / 8;
  const int channels = frame.ch_layout.nb_channels;
  const auto* packed = reinterpret_cast<const Sample*>(frame.extended_data[0]);
  for (int i = 0; i < frame.nb_samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      const Sample s = planar ? reinterpret_cast<const Sample*>(frame.extended_data[c])[i]
                              : packed[i * channels + c];
      const int32_t v = Widen<Bits, kHalfEven>(s);
      for (int b = 0; b < kWidth; ++b) *out++ = static_cast<uint8_t>(v >> (8 * b));
    }
  }
}

template <int Bits, bool kHalfEven>
void InterleaveAt(const AVFrame& frame, uint8_t* out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
      InterleaveAs<int16_t, Bits, kHalfEven>(frame, planar, out);
      break;
    case AV_SAMPLE_FMT_S32:
      InterleaveAs<int32_t, Bits, kHalfEven>(frame, planar, out);
      break;
    default:
      InterleaveAs<float, Bits, kHalfEven>(frame, planar, out);
      break;
  }
}

void Interleave(const AVFrame& frame, Output& output) {
  const int channels = frame.ch_layout.nb_channels;
  output.buffer.resize(size_t(frame.nb_samples) * channels * (output.bits / 8));
  uint8_t* out = output.buffer.data();
  if (output.bits == 16) {
    output.halfEven ? InterleaveAt<16, true>(frame, out) : InterleaveAt<16, false>(frame, out);
  } else {
    output.halfEven ? InterleaveAt<24, true>(frame, out) : InterleaveAt<24, false>(frame, out);
  }
  output.bytes += output.buffer.size();
  if (output.keep) std::fwrite(output.buffer.data(), 1, output.buffer.size(), output.keep);
}

bool Drain(AVCodecContext* context, AVFrame* frame, Output& output) {
  for (;;) {
    const int result = avcodec_receive_frame(context, frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    Interleave(*frame, output);
  }
}

// One decode of the whole input. False when libavcodec cannot decode it.
bool DecodeAll(const AVCodec* codec, const std::vector<uint8_t>& input, Output& output) {
  AVCodecParserContext* parser = av_parser_init(codec->id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = parser && context && packet && frame && avcodec_open2(context, codec, nullptr) == 0;
  const uint8_t* data = input.data();
  size_t left = input.size();
  // A last call with no data flushes what the parser holds.
  for (bool flushed = false; ok && !flushed;) {
    flushed = left == 0;
    uint8_t* frame_data = nullptr;
    int frame_bytes = 0;
    const int used = av_parser_parse2(parser, context, &frame_data, &frame_bytes, data,
                                      static_cast<int>(std::min<size_t>(left, 1 << 30)),
                                      AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) break;
    data += used;
    left -= static_cast<size_t>(used);
    if (frame_bytes == 0) continue;
    packet->data = frame_data;
    packet->size = frame_bytes;
    // A frame the decoder refuses is skipped, as a player would.
    if (avcodec_send_packet(context, packet) == 0) ok = Drain(context, frame, output);
  }
  if (ok && avcodec_send_packet(context, nullptr) == 0) ok = Drain(context, frame, output);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  av_parser_close(parser);
  return ok && output.bytes > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: libav_bench CODEC BITS FILE [OUTPUT.pcm]\n");
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder_by_name(argv[1]);
  Output output;
  output.bits = std::atoi(argv[2]);
  output.halfEven = codec && codec->id == AV_CODEC_ID_DTS;
  if (!codec || (output.bits != 16 && output.bits != 24)) {
    std::fprintf(stderr, "unknown decoder or width: %s %s\n", argv[1], argv[2]);
    return 2;
  }
  std::ifstream file(argv[3], std::ios::binary);
  const std::vector<uint8_t> input{std::istreambuf_iterator<char>(file), {}};
  if (argc > 4 && !(output.keep = std::fopen(argv[4], "wb"))) {
    std::fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  const auto start = Clock::now();
  const bool decoded = DecodeAll(codec, input, output);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (output.keep) std::fclose(output.keep);
  if (!decoded) {
    std::fprintf(stderr, "no audio from %s\n", argv[3]);
    return 1;
  }
  std::printf("libavcodec %.4f s for %llu bytes of PCM\n", seconds,
              static_cast<unsigned long long>(output.bytes));
  return 0;
}
