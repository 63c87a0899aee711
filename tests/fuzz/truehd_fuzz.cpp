// Any bytes as a TrueHD or MLP stream, through the framing and the decoder for each presentation,
// and straight into the core: nothing is read or written out of bounds, and no decode reports more
// than its output holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/truehd/thd_au_assembler.h"
#include "codecs/truehd/thd_decoder.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;
constexpr uint32_t kChannels[] = {1, 2, 6, 8};
constexpr uint32_t kBits[] = {16, 20, 24, 32};

void CheckGuard(const std::vector<uint8_t>& out, size_t capacity) {
  for (size_t i = capacity; i < out.size(); ++i) {
    if (out[i] != kGuard) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t channels = kChannels[data[0] & 3];
  const uint32_t bits = kBits[data[0] >> 2 & 3];
  const uint32_t frames = 1 + data[1] % 200;  // the room a call has, in frames
  const kelto::ConstBytes stream(data + 2, size - 2);

  kelto::DolbyTHDAUAssembler assembler;
  kelto::DolbyTHDDecoder decoder;
  decoder.SetProperty(kelto::DecProp_Channels, channels);
  decoder.SetProperty(kelto::DecProp_BitsPerSample, bits);
  decoder.SetProperty(kelto::DecProp_SamplesPerFrame, 160);
  const size_t capacity = size_t{frames} * channels * kelto::BytesPerSample(bits);
  std::vector<uint8_t> out(capacity + kGuardBytes, kGuard);
  kelto::StreamingProps props;
  props.timeValid = true;
  assembler.Deliver(kelto::MakeCounted<kelto::StreamingBuffer>(
      kelto::MakeCounted<kelto::BufferContainer>(stream), props));
  assembler.SetProperty(kelto::AsmProp_EndOfStream, 1);
  while (auto au = assembler.GetNextAU()) {
    uint32_t length = static_cast<uint32_t>(capacity);
    if (decoder.DecodeThroughChain(*au, out.data(), &length) && length > capacity) std::abort();
    CheckGuard(out, capacity);
  }

  // The whole input as one buffer of access units, for the core's own search and loop.
  kelto::ThdCoreConfig config{160, channels, channels, 0, bits};
  kelto::ThdCoreContextPtr context(kelto::ThdCoreCreate(&config, kelto::kThdModeEightChannel));
  if (context) {
    kelto::ThdCoreDecode(*context, stream, kelto::Bytes(out.data(), capacity));
    if (kelto::ThdCoreSamplesProduced(*context) > frames) std::abort();
    CheckGuard(out, capacity);
  }
  return 0;
}
