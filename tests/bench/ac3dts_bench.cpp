// AC-3 and DTS decoding speed: our decoders against bare libavcodec on the same frames, in one run.
// Both give interleaved 16-bit PCM of the stream's own layout.
//
//   ac3dts_bench [REPEATS]   (the real streams of $QUORVANTEL_STREAMS, 20 times by default)
// Prints the best of five alternating rounds of each, and the ratio of the times.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "codecs/ac3/ac3_au_assembler.h"
#include "codecs/ac3/ddplus_core.h"
#include "codecs/dts/dts_au_assembler.h"
#include "codecs/dts/dts_hd_audio_decoder.h"

namespace {

using namespace kelto;
using Clock = std::chrono::steady_clock;

// `dts` picks our assembler and decoder and `codec` picks libavcodec's, so the two must agree.
// E-AC-3 has its own libavcodec id but shares our AC-3 classes.
struct Case {
  const char* file;
  bool dts;
  AVCodecID codec;
};

// Moving keeps the vector's storage and so the AUs' views; a copy's AUs would still view the first
// object's bytes. `bytes` must not change once the AUs exist.
struct Frames {
  std::vector<uint8_t> bytes;  // the stream, which the AUs view
  std::vector<CountedPtr<AUBase>> aus;
};

Frames Assemble(const std::string& path, bool dts) {
  Frames frames;
  std::ifstream file(path, std::ios::binary);
  frames.bytes.assign(std::istreambuf_iterator<char>(file), {});
  std::unique_ptr<AUBaseAssembler> assembler;
  if (dts) {
    assembler = std::make_unique<DTSAUAssembler>(false);
  } else {
    assembler = std::make_unique<AC3AUAssembler>(false);
  }
  assembler->Deliver(MakeCounted<StreamingBuffer>(
      MakeCounted<BufferContainer>(ConstBytes(frames.bytes)), StreamingProps{.timeValid = true}));
  // Set before the AUs are pulled, so that the last one is not held back waiting for more input.
  assembler->SetProperty(AsmProp_EndOfStream, 1);
  while (auto au = assembler->GetNextAU()) frames.aus.push_back(std::move(au));
  return frames;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The decoder is made and set up before the clock starts, as in RunLibav, and lives through all
// the repeats. `samples` counts 16-bit values over all channels, for this call alone.
double RunOurs(const Frames& frames, bool dts, int repeats, uint64_t& samples) {
  std::unique_ptr<AudioAUDec> decoder;
  if (dts) {
    decoder = std::make_unique<DTSHDAudioDecoder>();
  } else {
    decoder = std::make_unique<DDPlusCore>(1.0);
  }
  // Needs at least one AU; the first one's format stands for the whole stream.
  const AudioFormatRecord& format = frames.aus.front()->Format();
  decoder->SetProperty(DecProp_Channels, format.channels);
  decoder->SetProperty(DecProp_SampleRate, format.sampleRate);
  decoder->SetProperty(DecProp_BitsPerSample, 16);
  decoder->SetProperty(DecProp_ChannelMask, format.channelMask);
  std::vector<uint8_t> out(4096 * 8 * 2);
  samples = 0;
  const auto start = Clock::now();
  for (int r = 0; r < repeats; ++r) {
    for (const auto& au : frames.aus) {
      // Goes in as the room in bytes and comes back as the bytes written. Without setting it anew,
      // the next AU would have only the last one's length as room.
      uint32_t length = static_cast<uint32_t>(out.size());
      if (decoder->DecodeThroughChain(*au, out.data(), &length)) samples += length / 2;
    }
  }
  return SecondsSince(start);
}

double RunLibav(const Frames& frames, AVCodecID id, int repeats, uint64_t& samples) {
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context || avcodec_open2(context, codec, nullptr) < 0) return -1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<int16_t> out(4096 * 8);
  samples = 0;
  const auto start = Clock::now();
  for (int r = 0; r < repeats; ++r) {
    for (const auto& au : frames.aus) {
      const ConstBytes data = au->GetData();
      // The packet has no reference-counted buffer, so libavcodec copies the bytes and does not
      // write through this pointer.
      packet->data = const_cast<uint8_t*>(data.data());
      packet->size = static_cast<int>(data.size());
      if (avcodec_send_packet(context, packet) < 0) continue;
      // Every finished frame is taken here, since a decoder whose output waits may refuse the next
      // packet with EAGAIN.
      while (avcodec_receive_frame(context, frame) == 0) {
        // Interleaved 16-bit PCM, as ours gives.
        const int channels = frame->ch_layout.nb_channels;
        // The 32768 values of the buffer hold 5461 frames of six channels. A longer frame is cut
        // to fit, and counts for fewer samples.
        const int n = std::min(frame->nb_samples, int(out.size()) / channels);
        const bool floats = frame->format == AV_SAMPLE_FMT_FLTP;
        for (int c = 0; c < channels; ++c) {
          for (int i = 0; i < n; ++i) {
            int32_t v;
            if (floats) {
              // Full scale 1.0 becomes 32768, one past the top of int16_t, hence the clamp below;
              // 0.5 becomes 16384.
              v = int32_t(std::lrint(reinterpret_cast<const float*>(frame->extended_data[c])[i] *
                                     32768.0f));
            } else if (frame->format == AV_SAMPLE_FMT_S32P) {
              // Keeps the upper half, so 0x12345678 gives 0x1234: the low bits are dropped, not
              // rounded.
              v = reinterpret_cast<const int32_t*>(frame->extended_data[c])[i] >> 16;
            } else {
              v = reinterpret_cast<const int16_t*>(frame->extended_data[c])[i];
            }
            out[size_t(i) * channels + c] = int16_t(std::clamp(v, -32768, 32767));
          }
        }
        samples += uint64_t(n) * channels;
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
  av_log_set_level(AV_LOG_QUIET);
  const char* root = std::getenv("QUORVANTEL_STREAMS");
  if (!root) {
    std::fprintf(stderr, "QUORVANTEL_STREAMS names no folder of streams\n");
    return 1;
  }
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
  const Case cases[] = {
      {"ac3/channel_id_51.ac3", false, AV_CODEC_ID_AC3},
      {"ac3/classical_20_192k.ac3", false, AV_CODEC_ID_AC3},
      {"eac3/frame337_51.ec3", false, AV_CODEC_ID_EAC3},
      {"dts/androidx_core_51.dts", true, AV_CODEC_ID_DTS},
      {"dts/dcadec_xll_51_24_48_768.dts", true, AV_CODEC_ID_DTS},
  };
  std::printf("%-34s %10s %10s %7s\n", "stream", "ours s", "libav s", "ratio");
  for (const Case& c : cases) {
    const Frames frames = Assemble(std::string(root) + "/" + c.file, c.dts);
    // A file that cannot be opened reads as no bytes. A stream without AUs is passed over with no
    // line printed, and RunOurs relies on that when it takes front().
    if (frames.aus.empty()) continue;
    double ours = 1e9, theirs = 1e9;
    uint64_t ours_samples = 0, their_samples = 0;
    // Taking turns lets a slow spell of the machine fall on both sides, and the minimum drops the
    // rounds it touched.
    for (int round = 0; round < 5; ++round) {
      ours = std::min(ours, RunOurs(frames, c.dts, repeats, ours_samples));
      theirs = std::min(theirs, RunLibav(frames, c.codec, repeats, their_samples));
    }
    // A ratio of 0.5 means ours took half the time. The counts are those of the last round; when
    // they differ, the two times do not measure the same work.
    std::printf("%-34s %10.4f %10.4f %7.3f%s\n", c.file, ours, theirs, ours / theirs,
                ours_samples == their_samples ? "" : "  (sample counts differ)");
  }
  return 0;
}
