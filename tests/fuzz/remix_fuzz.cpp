// Any formats and any blocks through a remix stage: nothing crashes, nothing is read or written out
// of bounds, and no block gives more bytes than its output holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "postproc/post_processor_factory.h"
#include "support/bytes.h"
#include "support/channel_mask.h"
#include "tests/fuzz/fuzz_input.h"

namespace kelto {
namespace {

constexpr uint32_t kRates[] = {8000, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr uint32_t kWidths[] = {8, 16, 20, 24, 32};

// Mostly formats that streams have, now and then any value at all.
AudioFormatRecord TakeFormat(fuzzing::FuzzInput& in) {
  const uint8_t pick = in.Take<uint8_t>();
  AudioFormatRecord format;
  format.channelMask = pick & 0x80 ? in.Take<uint32_t>() : in.Take<uint32_t>() & 0x3FFFF;
  format.channels = ChannelMaskBitCount(format.channelMask);
  format.sampleRate = pick & 0x40 ? in.Take<uint32_t>() : kRates[pick & 7];
  format.bitsPerSample = pick & 0x20 ? in.Take<uint8_t>() : kWidths[(pick >> 3) % 5];
  format.samplesPerBlock = in.Take<uint16_t>();
  return format;
}

}  // namespace
}  // namespace kelto

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelto;
  fuzzing::FuzzInput in(data, size);
  const AudioFormatRecord input = TakeFormat(in);
  const AudioFormatRecord output = TakeFormat(in);
  const auto stage = CreatePostProcessor(PostProcKind::kRemix, input, output);
  if (!stage) return 0;
  for (int blocks = 0; blocks < 64 && !in.Empty(); ++blocks) {
    std::vector<uint8_t> out(in.Take<uint16_t>());
    stage->SetOutputBuffer(out);
    const Bytes buffer = stage->GetInputBuffer();
    const size_t length = in.Take<uint16_t>();
    for (size_t i = 0; i < length && i < buffer.size(); ++i) buffer[i] = in.Take<uint8_t>();
    stage->AddInputBytes(length);
    const auto produced = stage->Process();
    if (!produced || *produced > out.size()) std::abort();
  }
  return 0;
}
