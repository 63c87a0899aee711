// Any bytes, in any packets, through the ADTS assembler and the AAC decoder with its module:
// nothing is read or written out of bounds, and every decode stays in its buffer.
#include <cstdint>

#include "codecs/aac/aac_au_assembler.h"
#include "codecs/aac/adts_header.h"
#include "codecs/aac/mc_aac_audio_decoder.h"
#include "tests/fuzz/play_in_packets.h"

using namespace kelto;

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
  fuzzing::PlayInPackets(assembler, decoder, ConstBytes(data, size), packet, (kind & 2) != 0, room);
  return 0;
}
