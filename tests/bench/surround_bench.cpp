// Speed of the AC-3 path's surround stages on a long programme: the matrix surround decoder
// (stereo up-mix to five speakers) and the virtual speaker stage (5.1 to two speakers), each at
// 48 kHz in frames of 1536 samples. Prints samples per second (per channel) and the real-time
// factor. Run it from the native preset: build/native/tests/bench/surround_bench [seconds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "codecs/ac3/matrix_surround_decoder.h"
#include "codecs/ac3/virtual_speaker_stage.h"

namespace kelto {
namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kFrame = 1536;

template <class Work>
void Report(const char* name, size_t samples, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-34s %10.3g samples/s  %8.1f x real time\n", name, samples / seconds,
              samples / seconds / kRate);
}

double Signal(size_t i, double f) { return 0.3 * std::sin(2 * std::numbers::pi * f * i / kRate); }

void BenchMatrix(size_t frames) {
  // One second of programme, played round; each frame is copied in, as the decoder writes it.
  std::vector<double> left(kRate), right(kRate);
  for (size_t i = 0; i < kRate; ++i) {
    left[i] = Signal(i, 440) + Signal(i, 3000);
    right[i] = Signal(i, 660) - Signal(i, 3000);
  }
  std::vector<double> buffers(6 * kFrame);
  MatrixSurroundDecoder decoder;
  double sink = 0;
  Report("matrix surround, 2 to 5 channels", frames * kFrame, [&] {
    size_t at = 0;
    for (size_t f = 0; f < frames; ++f) {
      if (at + kFrame > kRate) at = 0;
      std::copy_n(left.begin() + at, kFrame, buffers.begin());
      std::copy_n(right.begin() + at, kFrame, buffers.begin() + 2 * kFrame);
      at += kFrame;
      std::array<MatrixInput, 6> in{};
      std::array<MatrixOutput, kMatrixColumns> out{};
      for (size_t c = 0; c < 5; ++c)
        out[c].samples = std::span(buffers).subspan(c * kFrame, kFrame);
      in[kMatrixLeft].samples = out[kMatrixLeft].samples;
      in[kMatrixRight].samples = out[kMatrixRight].samples;
      decoder.Run(in, out, MatrixOutputConfig::k3_2, kRate, kFrame);
      sink += buffers[3 * kFrame];
    }
  });
  std::printf("  (%g)\n", sink);
}

void BenchVirtualSpeaker(size_t frames, uint32_t outputs, bool wide, const char* name) {
  VirtualSpeakerStage stage({6, kRate, 16, kFrame, 0x3F}, {outputs, kRate, 16, kFrame, 0}, wide);
  std::vector<int16_t> in(6 * kFrame), out(outputs * kFrame);
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<int16_t>(Signal(i, 1000 + i % 6) * 32767);
  const ConstBytes in_bytes(reinterpret_cast<const uint8_t*>(in.data()), in.size() * 2);
  const Bytes out_bytes(reinterpret_cast<uint8_t*>(out.data()), out.size() * 2);
  long sink = 0;
  Report(name, frames * kFrame, [&] {
    for (size_t f = 0; f < frames; ++f) {
      stage.Process(in_bytes, out_bytes);
      sink += out[f % out.size()];
    }
  });
  std::printf("  (%ld)\n", sink);
}

}  // namespace
}  // namespace kelto

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
  const size_t frames = static_cast<size_t>(seconds * kelto::kRate / kelto::kFrame);
  std::printf("%g s of audio at 48 kHz\n", seconds);
  kelto::BenchMatrix(frames);
  kelto::BenchVirtualSpeaker(frames, 2, false, "virtual speaker, 5.1 to 2");
  kelto::BenchVirtualSpeaker(frames, 2, true, "virtual speaker, 5.1 to 2, wide");
  kelto::BenchVirtualSpeaker(frames, 6, false, "virtual speaker, 5.1 to 6");
  return 0;
}
