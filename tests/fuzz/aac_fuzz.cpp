// Any bytes, in any packets, through the ADTS assembler and the AAC decoder with its module:
// nothing is read or written out of bounds, and every decode stays in its buffer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/aac/aac_au_assembler.h"
#include "codecs/aac/adts_header.h"
#include "codecs/aac/mc_aac_audio_decoder.h"
#include "codecs/aac/program_config.h"
#include "tests/fuzz/play_in_packets.h"

using namespace kelto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t kind = data[0], packet = data[1] | 1;
  data += 2;
  size -= 2;

  // A frame's program configuration alone reads as the layout of the frame.
  AdtsHeaderInfo info;
  const int32_t length = ParseAdtsHeader(data, static_cast<uint32_t>(size), &info);
  if (length > 0 && static_cast<size_t>(length) <= size && info.programConfig) {
    const std::vector<uint8_t> alone = AdtsProgramConfigFrame(data, static_cast<size_t>(length));
    AdtsHeaderInfo alone_info;
    if (!alone.empty() && (ParseAdtsHeader(alone.data(), static_cast<uint32_t>(alone.size()),
                                           &alone_info) != static_cast<int32_t>(alone.size()) ||
                           alone_info.channelMask != info.channelMask)) {
      std::abort();
    }
  }

  // The module lies beside this program. A decoder of its own for each input, as each chain has
  // one: what it keeps of a stream does not pass from one input to the next.
  MCAACAudioDecoder decoder("aac_fuzz");
  AACAUAssembler assembler;
  const size_t room = kind & 1 ? 1000 : 1024 * 8 * 2;
  fuzzing::PlayInPackets(assembler, decoder, ConstBytes(data, size), packet, (kind & 2) != 0, room);
  return 0;
}
