// The LPCM path (assembler and decoder) against libavcodec's DVD LPCM decoder on the same stream,
// and the byte-order copy's 16-byte path against its 8-byte one. Prints the times and the ratios.
//
//   lpcm_bench [SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "stream/lpcm_au_assembler.h"
#include "stream/lpcm_audio_decoder.h"
#include "support/byte_order.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;  // the fastest of these counts
constexpr uint32_t kRate = 48000, kChannels = 2;
// Two stereo frames of 3-byte samples: 2 * 2 * 3 = 12 bytes.
constexpr size_t kGroupBytes = 12;                   // two 24-bit stereo frames
constexpr size_t kPayloadBytes = 168 * kGroupBytes;  // a DVD packet's worth
constexpr uint8_t kHeader[3] = {0x0C, 0x81, 0x80};   // 24 bits, 48 kHz, two channels

// Runs the work kRounds times and answers the shortest time in seconds. Whatever the work builds,
// such as a decoder and its buffers, is built and destroyed within the timed span of each round.
template <class Work>
double Fastest(Work work) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Takes the payload without packet headers, since the format is given to the assembler and decoder
// directly. Its size must be a multiple of kPayloadBytes, because each step reads a full packet's
// worth. A new assembler and decoder per call give each round the same starting state.
size_t DecodeOurs(const std::vector<uint8_t>& payload) {
  kelto::LPCMAUAssembler assembler(kChannels, kRate, 24, 0x3);
  kelto::LPCMAudioDecoder decoder(false);
  const kelto::LPCMFormat format{24, kChannels, kRate, 24, kChannels, kRate};
  decoder.Init(&format, 0);
  std::vector<uint8_t> out(64 * 1024);
  size_t bytes = 0;
  auto drain = [&] {
    while (kelto::CountedPtr<kelto::AUBase> au = assembler.GetNextAU()) {
      // The length goes in as the room in the buffer and comes back as the bytes written, so it is
      // set again before each access unit.
      uint32_t length = static_cast<uint32_t>(out.size());
      if (decoder.DecodeThroughChain(*au, out.data(), &length)) bytes += length;
    }
  };
  for (size_t at = 0; at < payload.size(); at += kPayloadBytes) {
    assembler.Deliver(kelto::MakeCounted<kelto::StreamingBuffer>(
        kelto::MakeCounted<kelto::BufferContainer>(kelto::ConstBytes(&payload[at], kPayloadBytes)),
        kelto::StreamingProps{}));
    drain();
  }
  // Once the end is signalled, a second drain picks up any access units that the assembler gives
  // only then.
  assembler.SetProperty(kelto::AsmProp_EndOfStream, 1);
  drain();
  return bytes;
}

size_t DecodeLibav(const std::vector<uint8_t>& packets) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_DVD);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->sample_rate = kRate;
  context->bits_per_coded_sample = 24;
  av_channel_layout_default(&context->ch_layout, kChannels);
  if (avcodec_open2(context, codec, nullptr) < 0) std::abort();
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  size_t bytes = 0;
  // The stride through the framed stream: 3 header bytes and 2016 of payload make 2019.
  const size_t packet_bytes = sizeof kHeader + kPayloadBytes;
  for (size_t at = 0; at < packets.size(); at += packet_bytes) {
    packet->data = const_cast<uint8_t*>(&packets[at]);
    packet->size = static_cast<int>(packet_bytes);
    if (avcodec_send_packet(context, packet) < 0) std::abort();
    while (avcodec_receive_frame(context, frame) == 0) {
      // The 24-bit samples come out in 32-bit containers, hence 4 bytes each and a larger count
      // than packed 24-bit output would give.
      bytes += static_cast<size_t>(frame->nb_samples) * kChannels * 4;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  // Whole packets only. For 60 seconds, 48000 * 60 / 2 = 1440000 groups of 12 bytes make 17280000
  // bytes, and dividing by 2016 leaves 8571 packets. The size_t operand comes first so that the
  // product is not computed in int.
  const size_t packets = size_t{kRate} * seconds / 2 * kGroupBytes / kPayloadBytes;
  std::vector<uint8_t> payload(packets * kPayloadBytes), framed;
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  for (size_t p = 0; p < packets; ++p) {
    // Each payload slice gets its own header, so libavcodec decodes the same audio bytes as our
    // path does.
    framed.insert(framed.end(), kHeader, kHeader + sizeof kHeader);
    framed.insert(framed.end(), payload.begin() + p * kPayloadBytes,
                  payload.begin() + (p + 1) * kPayloadBytes);
  }

  size_t ours_bytes = 0, libav_bytes = 0;
  const double ours = Fastest([&] { ours_bytes = DecodeOurs(payload); });
  const double libav = Fastest([&] { libav_bytes = DecodeLibav(framed); });
  std::printf(
      "DVD LPCM 24-bit stereo, %d s: ours %.2f ms (%zu bytes), libavcodec %.2f ms (%zu "
      "bytes, as 32-bit): ours/libavcodec %.2f\n",
      seconds, ours * 1e3, ours_bytes, libav * 1e3, libav_bytes, ours / libav);

  std::vector<uint8_t> out(payload.size());
  const double wide = Fastest([&] {
    // The two runs differ only in the capability mask; source and destination are the same, and
    // the destination is allocated before timing starts.
    kelto::SwapBytes16Copy(payload, out.data(), kelto::kCpuMmx | kelto::kCpuSse | kelto::kCpuSse2);
  });
  const double narrow =
      Fastest([&] { kelto::SwapBytes16Copy(payload, out.data(), kelto::kCpuMmx); });
  std::printf("SwapBytes16Copy of %zu bytes: 16-byte %.2f ms, 8-byte %.2f ms: 16/8 %.2f\n",
              payload.size(), wide * 1e3, narrow * 1e3, wide / narrow);
  return 0;
}
