// Any calls of the AC-3 path's surround stages: the matrix surround decoder with any
// configuration, rate, length, buffers and strides, and the virtual speaker stage and renderer with
// any formats, settings and buffers. Nothing crashes, nothing is read or written out of bounds, a
// finite input keeps every output within full scale, and no call reports more than it wrote.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/ac3/matrix_surround_decoder.h"
#include "codecs/ac3/virtual_speaker_stage.h"
#include "tests/fuzz/fuzz_input.h"

namespace kelto {
namespace {

constexpr uint32_t kRates[] = {48000, 44100, 32000, 96000};

void FuzzMatrix(fuzzing::FuzzInput& in) {
  MatrixSurroundDecoder decoder;
  for (int call = 0; call < 16 && !in.Empty(); ++call) {
    const auto config = static_cast<MatrixOutputConfig>(in.Take<uint8_t>() & 7);
    const uint32_t rate = kRates[in.Take<uint8_t>() & 3];
    const size_t samples = in.Take<uint16_t>() % 2048;
    std::vector<std::vector<double>> buffers(2 + kMatrixColumns);
    std::array<MatrixInput, MatrixSurroundDecoder::kInputs> inputs{};
    std::array<MatrixOutput, kMatrixColumns> outputs{};
    for (size_t b = 0; b < buffers.size(); ++b) {
      const uint8_t shape = in.Take<uint8_t>();
      const auto stride = static_cast<uint16_t>(shape & 3);
      buffers[b].resize(in.Take<uint16_t>() % 4096);
      if (b < 2) {
        const double scale = shape & 0x80 ? 1 / 4096.0 : 1 / 32768.0;  // now and then overloaded
        for (double& x : buffers[b]) x = in.Take<int16_t>() * scale;
        inputs[b == 0 ? kMatrixLeft : kMatrixRight] = {buffers[b], stride};
      } else {
        std::fill(buffers[b].begin(), buffers[b].end(), 0.5);
        outputs[b - 2] = {buffers[b], stride};
      }
    }
    const size_t done = decoder.Run(inputs, outputs, config, rate, samples);
    if (done > samples || done % MatrixSurroundDecoder::kBlockFrames != 0) std::abort();
    for (size_t b = 2; b < buffers.size(); ++b) {
      for (double x : buffers[b])
        if (!(x >= -1.0 && x <= 0.999969)) std::abort();
    }
  }
}

void FuzzVirtualSpeaker(fuzzing::FuzzInput& in) {
  const uint8_t pick = in.Take<uint8_t>();
  const AudioFormatRecord input{pick & 1 ? in.Take<uint8_t>() % 10u : 6u, kRates[pick >> 1 & 3],
                                pick & 8 ? in.Take<uint8_t>() : 16u, 1536, 0};
  const AudioFormatRecord output{in.Take<uint8_t>() % 10u, input.sampleRate,
                                 pick & 16 ? in.Take<uint8_t>() : 16u, 1536, 0};
  VirtualSpeakerStage stage(input, output, pick & 32);
  for (int call = 0; call < 16 && !in.Empty(); ++call) {
    std::vector<uint8_t> pcm(in.Take<uint16_t>() % 8192), out(in.Take<uint16_t>() % 8192);
    for (uint8_t& b : pcm) b = in.Take<uint8_t>();
    const auto bytes = stage.Process(pcm, out);
    if (bytes && *bytes > out.size()) std::abort();
  }

  // The renderer under any requested settings.
  VirtualSpeakerState state;
  std::vector<float> memory(kVirtualSpeakerMaxDelay);
  VirtualSpeakerInit(state, memory);
  for (int call = 0; call < 8 && !in.Empty(); ++call) {
    VirtualSpeakerSetParam(state, static_cast<VirtualSpeakerParam>(in.Take<uint8_t>() % 3),
                           in.Take<uint8_t>() % 24);
    const uint32_t inputs = in.Take<uint8_t>() % 9, outputs = in.Take<uint8_t>() % 9;
    const size_t frames = in.Take<uint16_t>() % 4096;
    std::vector<uint8_t> pcm(in.Take<uint16_t>() % 16384), out(in.Take<uint16_t>() % 16384);
    VirtualSpeakerProcess(state, pcm, out, frames, inputs, outputs);
  }
}

}  // namespace
}  // namespace kelto

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelto::fuzzing::FuzzInput in(data, size);
  if (in.Take<uint8_t>() & 1) {
    kelto::FuzzMatrix(in);
  } else {
    kelto::FuzzVirtualSpeaker(in);
  }
  return 0;
}
