// Layer II decoding against libavcodec's two decoders of it, on the same stream repeated: packets
// in, interleaved 16-bit PCM out. Prints the time each takes and our share of the faster one's.
//
//   mpeg_bench FILE.mp2 [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codecs/mpeg/mpa_au_assembler.h"
#include "codecs/mpeg/mpeg_audio_decoder.h"

namespace {

// Packets are cut at this size without regard to frame boundaries, so both paths have to put
// frames together across packets.
constexpr size_t kPacketBytes = 2048;
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

// The best time so far and the samples of the latest round. The time starts far too high, so the
// first round replaces it.
struct Result {
  double seconds = 1e30;
  size_t samples = 0;
};

// Answers the number of 16-bit samples over both channels together, the same count that
// DecodeLibav gives. Assembler and decoder are made anew in each call, so their setup is part of
// the time.
size_t DecodeOurs(const std::vector<uint8_t>& stream) {
  kelto::MPAAUAssembler assembler;
  kelto::MPEGAudioDecoder decoder;
  // Four bytes per sample position hold two channels of 16 bits.
  std::vector<uint8_t> out(kelto::MPEGAudioDecoder::kSamplesPerFrame * 4);
  size_t samples = 0;
  auto drain = [&] {
    while (kelto::CountedPtr<kelto::AUBase> au = assembler.GetNextAU()) {
      uint32_t length = static_cast<uint32_t>(out.size());
      if (decoder.DecodeThroughChain(*au, out.data(), &length)) samples += length / 2;
    }
  };
  for (size_t at = 0; at < stream.size(); at += kPacketBytes) {
    // The last packet is shorter when the stream is no multiple of kPacketBytes.
    const size_t bytes = std::min(kPacketBytes, stream.size() - at);
    assembler.Deliver(kelto::MakeCounted<kelto::StreamingBuffer>(
        kelto::MakeCounted<kelto::BufferContainer>(kelto::ConstBytes(&stream[at], bytes)),
        kelto::StreamingProps{}));
    drain();
  }
  // The end of the stream is signalled before the last drain, so that access units given only at
  // the end are counted too.
  assembler.SetProperty(kelto::AsmProp_EndOfStream, 1);
  drain();
  return samples;
}

// Full scale is 1.0: 0.5 becomes 16384, while 1.0 would be 32768 and is held to 32767. The clamp
// has to come before the cast, since converting a float outside the range of int16_t is undefined.
int16_t ToSample(float value) {
  return static_cast<int16_t>(std::clamp(value * 32768.0f, -32768.0f, 32767.0f));
}

// Interleaves what the decoder gives, as the filter would need it.
size_t TakeFrame(const AVFrame* frame, std::vector<int16_t>& pcm) {
  const int channels = frame->ch_layout.nb_channels;
  const int samples = frame->nb_samples;
  const size_t count = static_cast<size_t>(samples) * channels;
  // The caller passes the same vector for each frame, so memory is normally allocated for the
  // first one only.
  pcm.resize(count);
  for (int ch = 0; ch < channels; ++ch) {
    // Each channel starts at its own offset and steps by the number of channels. In stereo,
    // channel 1 fills positions 1, 3, 5 and so on.
    int16_t* to = pcm.data() + ch;
    if (frame->format == AV_SAMPLE_FMT_S16P) {
      const auto* from = reinterpret_cast<const int16_t*>(frame->extended_data[ch]);
      for (int i = 0; i < samples; ++i) to[i * channels] = from[i];
    } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
      const auto* from = reinterpret_cast<const float*>(frame->extended_data[ch]);
      for (int i = 0; i < samples; ++i) to[i * channels] = ToSample(from[i]);
    } else if (frame->format == AV_SAMPLE_FMT_S16) {
      // Packed samples are interleaved already, so one copy takes every channel and the loop ends.
      std::memcpy(pcm.data(), frame->data[0], count * sizeof(int16_t));
      break;
    } else {
      // An unexpected sample format ends the program, rather than giving a time without the
      // conversion in it.
      std::exit(1);
    }
  }
  return count;
}

size_t DecodeLibav(const std::vector<uint8_t>& stream, const char* name) {
  const AVCodec* codec = avcodec_find_decoder_by_name(name);
  if (!codec) return 0;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVCodecParserContext* parser = av_parser_init(codec->id);
  if (!context || !parser || avcodec_open2(context, codec, nullptr) < 0) std::exit(1);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<int16_t> pcm;
  size_t samples = 0;
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) samples += TakeFrame(frame, pcm);
  };
  for (size_t at = 0; at < stream.size(); at += kPacketBytes) {
    const uint8_t* data = &stream[at];
    int left = static_cast<int>(std::min(kPacketBytes, stream.size() - at));
    while (left > 0) {
      // The parser answers how many bytes it took and sets the packet to a complete frame, or to
      // size 0 while it needs more. With 576-byte frames, 2048 bytes hold three frames and 320
      // bytes of a fourth, which waits for the next call. Hence the inner loop and the size check.
      const int used = av_parser_parse2(parser, context, &packet->data, &packet->size, data, left,
                                        AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      data += used;
      left -= used;
      if (packet->size > 0 && avcodec_send_packet(context, packet) == 0) receive();
    }
  }
  // A null packet puts the decoder into draining mode, so the last receive gets any frames it
  // still holds.
  avcodec_send_packet(context, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  av_parser_close(parser);
  avcodec_free_context(&context);
  return samples;
}

// Times a single run and keeps the lower time. It does one round per call so that main can
// alternate between the decoders.
template <class Decode>
void TimeOnce(Result& result, Decode decode) {
  const auto start = Clock::now();
  result.samples = decode();
  result.seconds =
      std::min(result.seconds, std::chrono::duration<double>(Clock::now() - start).count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.mp2 [REPEATS]\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> once{std::istreambuf_iterator<char>(file), {}};
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 200;
  std::vector<uint8_t> stream;
  // The file is repeated back to back in memory before any timing, so reading it costs neither
  // side.
  for (int i = 0; i < repeats; ++i) stream.insert(stream.end(), once.begin(), once.end());

  // The rounds take turns, so that a busy moment of the machine costs each alike; the fastest
  // round of each counts.
  Result ours, fixed, floating;
  for (int round = 0; round < kRounds; ++round) {
    TimeOnce(ours, [&] { return DecodeOurs(stream); });
    TimeOnce(fixed, [&] { return DecodeLibav(stream, "mp2"); });
    TimeOnce(floating, [&] { return DecodeLibav(stream, "mp2float"); });
  }
  const double fastest = std::min(fixed.seconds, floating.seconds);
  std::printf("ours      %8.4f s  %zu samples\n", ours.seconds, ours.samples);
  std::printf("mp2       %8.4f s  %zu samples\n", fixed.seconds, fixed.samples);
  std::printf("mp2float  %8.4f s  %zu samples\n", floating.seconds, floating.samples);
  // A value below 1 means that our decoder took less time than the quicker of the two.
  std::printf("ours / faster libavcodec: %.3f\n", ours.seconds / fastest);
  return 0;
}
