// Any bytes, in any packets, through the ADTS assembler and the AAC decoder with its module:
// nothing is read or written out of bounds, and every decode stays in its buffer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/aac/aac_au_assembler.h"
#include "codecs/aac/adts_header.h"
#include "codecs/aac/mc_aac_audio_decoder.h"

namespace {

using namespace kelto;

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

void DecodeAll(AUBaseAssembler& assembler, AudioAUDec& decoder, size_t room) {
  while (CountedPtr<AUBase> au = assembler.GetNextAU()) {
    std::vector<uint8_t> out(room + kGuardBytes, kGuard);
    auto length = static_cast<uint32_t>(room);
    if (decoder.DecodeThroughChain(*au, out.data(), &length) && length > room) std::abort();
    for (size_t i = room; i < out.size(); ++i) {
      if (out[i] != kGuard) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t kind = data[0], packet = data[1] | 1;
  data += 2;
  size -= 2;

  AdtsHeaderInfo info;
  ParseAdtsHeader(data, static_cast<uint32_t>(size), &info);

  // The module lies beside this program.
  static MCAACAudioDecoder decoder("aac_fuzz");
  decoder.Reset();
  AACAUAssembler assembler;
  const size_t room = kind & 1 ? 1000 : 1024 * 8 * 2;
  for (size_t at = 0; at < size; at += packet) {
    const size_t n = size - at < packet ? size - at : packet;
    assembler.Deliver(MakeCounted<StreamingBuffer>(
        MakeCounted<BufferContainer>(ConstBytes(data + at, n)),
        StreamingProps{.timeValid = at == 0, .discontinuity = (kind & 2) && at > 0}));
    DecodeAll(assembler, decoder, room);
    assembler.ReleasePackets();
  }
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  DecodeAll(assembler, decoder, room);
  return 0;
}
