// TrueHD/MLP decoding speed: our decoder against libavcodec's on the same access units, in one run.
// Each takes the stream's access units one by one and gives interleaved PCM with every check on.
//
//   thd_bench [FILE [REPEATS]]   (default: the Atmos bed of $QUORVANTEL_STREAMS, 200 times)
// Prints the best of five alternating rounds of each.
#include <algorithm>
#include <chrono>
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

#include "codecs/truehd/thd_au_assembler.h"
#include "codecs/truehd/thd_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using AccessUnits = std::vector<std::vector<uint8_t>>;

struct Stream {
  AccessUnits aus;
  kelto::AudioFormatRecord format;
  bool mlp = false;
};

Stream Frame(const std::vector<uint8_t>& bytes) {
  kelto::DolbyTHDAUAssembler assembler;
  kelto::StreamingProps props;
  props.timeValid = true;
  assembler.Deliver(kelto::MakeCounted<kelto::StreamingBuffer>(
      kelto::MakeCounted<kelto::BufferContainer>(kelto::ConstBytes(bytes)), props));
  assembler.SetProperty(kelto::AsmProp_EndOfStream, 1);
  Stream stream;
  while (auto au = assembler.GetNextAU()) {
    const kelto::ConstBytes data = au->GetData();
    stream.aus.emplace_back(data.begin(), data.end());
    stream.format = au->Format();
  }
  stream.mlp = assembler.HeaderInfo().formatSync != 0xF8726FBA;
  return stream;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Answers the seconds taken, and the sample frames made in `frames`.
double RunOurs(const Stream& stream, int repeats, uint64_t& frames) {
  kelto::DolbyTHDDecoder decoder;
  decoder.SetProperty(kelto::DecProp_Channels, stream.format.channels);
  decoder.SetProperty(kelto::DecProp_BitsPerSample, 24);
  decoder.SetProperty(kelto::DecProp_SamplesPerFrame, 160);
  std::vector<uint8_t> out(160 * 8 * 4);
  frames = 0;
  const auto start = Clock::now();
  for (int r = 0; r < repeats; ++r) {
    for (const auto& au : stream.aus) {
      uint32_t length = static_cast<uint32_t>(out.size());
      decoder.Decode(au.data(), static_cast<uint32_t>(au.size()), out.data(), &length, nullptr);
      frames += length / (stream.format.channels * 3);
    }
  }
  return SecondsSince(start);
}

double RunLibav(const Stream& stream, int repeats, uint64_t& frames) {
  const AVCodec* codec = avcodec_find_decoder(stream.mlp ? AV_CODEC_ID_MLP : AV_CODEC_ID_TRUEHD);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!codec || !context) return -1;
  // As a demuxer would: the stream's layout and rate, which the decoder maps its channels onto.
  av_channel_layout_default(&context->ch_layout, static_cast<int>(stream.format.channels));
  context->sample_rate = static_cast<int>(stream.format.sampleRate);
  context->err_recognition = AV_EF_CRCCHECK;  // every check on, as ours has them
  if (avcodec_open2(context, codec, nullptr) < 0) return -1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint8_t> out(160 * 8 * 4);
  frames = 0;
  const auto start = Clock::now();
  for (int r = 0; r < repeats; ++r) {
    for (const auto& au : stream.aus) {
      packet->data = const_cast<uint8_t*>(au.data());
      packet->size = static_cast<int>(au.size());
      if (avcodec_send_packet(context, packet) < 0) continue;
      while (avcodec_receive_frame(context, frame) == 0) {
        // Interleaved PCM out, as ours gives: the decoder's planar or packed 32-bit samples are
        // taken down to 24 bits.
        const int channels = frame->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
        uint8_t* at = out.data();
        for (int i = 0; i < frame->nb_samples && (i + 1) * channels * 3 <= int(out.size()); ++i) {
          for (int c = 0; c < channels; ++c) {
            const int32_t v =
                planar ? reinterpret_cast<const int32_t*>(frame->extended_data[c])[i]
                       : reinterpret_cast<const int32_t*>(frame->data[0])[i * channels + c];
            at[0] = static_cast<uint8_t>(v >> 8);
            at[1] = static_cast<uint8_t>(v >> 16);
            at[2] = static_cast<uint8_t>(v >> 24);
            at += 3;
          }
        }
        frames += static_cast<uint64_t>(frame->nb_samples);
      }
    }
  }
  const double seconds = SecondsSince(start);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  if (argc > 1) {
    path = argv[1];
  } else if (const char* folder = std::getenv("QUORVANTEL_STREAMS")) {
    path = std::string(folder) + "/truehd/truehdd_atmos_bed.thd";
  } else {
    std::fprintf(stderr, "usage: thd_bench FILE [REPEATS], or set QUORVANTEL_STREAMS\n");
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 200;
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  const Stream stream = Frame(bytes);
  if (stream.aus.empty() || stream.format.sampleRate == 0) {
    std::fprintf(stderr, "no access units in %s\n", path.c_str());
    return 1;
  }

  uint64_t ours_frames = 0, libav_frames = 0;
  RunOurs(stream, 1, ours_frames);  // warm both up
  RunLibav(stream, 1, libav_frames);
  // The best of several alternating rounds, so that a busy machine weighs on both alike.
  constexpr int kRounds = 5;
  double ours = 1e9, libav = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    ours = std::min(ours, RunOurs(stream, repeats, ours_frames));
    libav = std::min(libav, RunLibav(stream, repeats, libav_frames));
  }
  const double audio = static_cast<double>(ours_frames) / stream.format.sampleRate;
  std::printf("%s: %zu access units x %d, %u channels, %.1f s of audio\n", path.c_str(),
              stream.aus.size(), repeats, stream.format.channels, audio);
  std::printf("ours      %8.3f s  %8.0f x real time  (%llu frames)\n", ours, audio / ours,
              static_cast<unsigned long long>(ours_frames));
  std::printf("libavcodec %7.3f s  %8.0f x real time  (%llu frames)\n", libav, audio / libav,
              static_cast<unsigned long long>(libav_frames));
  std::printf("ours / libavcodec time: %.2f\n", ours / libav);
  return 0;
}
