// How long the remix stage takes for two common conversions, against libswresample doing the same
// conversion in the same run, and the ratio of the two.
//
//   build/native/tests/bench/mixer_bench
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "postproc/post_processor_factory.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

constexpr int kRepeats = 7;
constexpr size_t kSeconds = 20;

// One conversion described twice: as our format records and as libavutil's channel masks. The two
// descriptions must agree, or the two sides would be timed on different work.
struct Conversion {
  const char* name;
  AudioFormatRecord in, out;
  uint64_t in_layout, out_layout;  // libavutil's masks
};

// The generator has a fixed seed, so each run of the program measures the same bytes.
std::vector<uint8_t> Noise(size_t bytes) {
  std::mt19937 random(1);
  std::vector<uint8_t> data(bytes);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random() >> 3);
  return data;
}

// Answers the shortest of kRepeats runs. The stage or resampler is made by the caller beforehand,
// so its setup is not timed and its state carries over from one run to the next.
template <class F>
double BestSeconds(F&& run) {
  double best = 1e9;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// Both sides take each block as a decoder leaves it: written into the buffer that they are given.
// The stage as a decoder's chain drives it: a block into its buffer, the output into the caller's.
double TimeStage(const Conversion& c, const std::vector<uint8_t>& input, size_t& produced) {
  const auto stage = CreatePostProcessor(PostProcKind::kRemix, c.in, c.out);
  // Room for four times the input block's frames. From 44.1 to 48 kHz a block of 1152 frames grows
  // to about 1254, well within the 4608 provided.
  std::vector<uint8_t> out(c.out.FrameBytes() * c.in.samplesPerBlock * 4);
  const size_t block = c.in.BlockBytes();
  return BestSeconds([&] {
    // Reset in each run, so the caller sees the bytes of the last run and not the sum of them.
    produced = 0;
    // A trailing part of a block is left out, here and in TimeSwr alike. Twenty seconds at 44.1
    // kHz are 882000 frames, or 765 blocks of 1152 with 720 frames over.
    for (size_t at = 0; at + block <= input.size(); at += block) {
      stage->SetOutputBuffer(out);
      const Bytes in = stage->GetInputBuffer();
      std::copy_n(input.begin() + at, block, in.begin());
      // Tells the stage how much of its input buffer was filled, which has to happen before
      // Process.
      stage->AddInputBytes(block);
      produced += *stage->Process();
    }
  });
}

// Answers 0 when the resampler cannot be set up, which main counts as a failure.
double TimeSwr(const Conversion& c, const std::vector<uint8_t>& input, size_t& produced) {
  SwrContext* swr = nullptr;
  AVChannelLayout in_layout, out_layout;
  av_channel_layout_from_mask(&in_layout, c.in_layout);
  av_channel_layout_from_mask(&out_layout, c.out_layout);
  swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, int(c.out.sampleRate), &in_layout,
                      AV_SAMPLE_FMT_S16, int(c.in.sampleRate), 0, nullptr);
  if (!swr || swr_init(swr) < 0) {
    std::fprintf(stderr, "libswresample refused %s\n", c.name);
    return 0;
  }
  std::vector<uint8_t> out(c.out.FrameBytes() * c.in.samplesPerBlock * 4);
  const size_t block = c.in.BlockBytes();
  std::vector<uint8_t> decoded(block);
  const double seconds = BestSeconds([&] {
    produced = 0;
    for (size_t at = 0; at + block <= input.size(); at += block) {
      std::copy_n(input.begin() + at, block, decoded.begin());
      const uint8_t* in = decoded.data();
      uint8_t* o = out.data();
      // swr_convert counts in frames per channel, so the buffer size is divided by the frame size
      // going in and the result multiplied by it coming out. The resampler may hold some samples
      // back and is never flushed, so the byte counts of the two sides need not match exactly.
      const int n = swr_convert(swr, &o, int(out.size() / c.out.FrameBytes()), &in,
                                int(c.in.samplesPerBlock));
      produced += size_t(std::max(n, 0)) * c.out.FrameBytes();
    }
  });
  swr_free(&swr);
  return seconds;
}

}  // namespace
}  // namespace kelto

int main() {
  using namespace kelto;
  const Conversion conversions[] = {
      {"5.1 to stereo, 48 kHz, 16 bits",
       {6, 48000, 16, 1536, kLayout5_1},
       {2, 48000, 16, 0, kLayoutStereo},
       AV_CH_LAYOUT_5POINT1_BACK,
       AV_CH_LAYOUT_STEREO},
      {"stereo 44.1 to 48 kHz, 16 bits",
       {2, 44100, 16, 1152, kLayoutStereo},
       {2, 48000, 16, 0, kLayoutStereo},
       AV_CH_LAYOUT_STEREO,
       AV_CH_LAYOUT_STEREO},
  };
  bool within = true;
  for (const Conversion& c : conversions) {
    const std::vector<uint8_t> input = Noise(c.in.FrameBytes() * c.in.sampleRate * kSeconds);
    size_t ours_bytes = 0, theirs_bytes = 0;
    const double ours = TimeStage(c, input, ours_bytes);
    const double theirs = TimeSwr(c, input, theirs_bytes);
    // The 0 stands for no measurement and would pass the limit below by itself, so the test there
    // also asks for theirs > 0.
    const double ratio = theirs > 0 ? ours / theirs : 0;
    std::printf("%-32s remix %7.2f ms  libswresample %7.2f ms  ratio %.2f  (%zu / %zu bytes)\n",
                c.name, ours * 1e3, theirs * 1e3, ratio, ours_bytes, theirs_bytes);
    within = within && theirs > 0 && ratio <= 1.5;
  }
  std::printf("%s\n", within ? "every ratio is at most 1.5" : "a ratio is above 1.5");
  // The exit status carries the verdict, so a script can tell without reading the text.
  return within ? 0 : 1;
}
