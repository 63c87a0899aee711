// Any bytes, in any packets, through the MPEG audio assembler and the Layer II decoder, with
// either channel selected: nothing is read or written out of bounds, and every decode stays in its
// buffer, also when the buffer has room for a single channel only.
#include <cstdint>

#include "codecs/mpeg/mpa_au_assembler.h"
#include "codecs/mpeg/mpeg_audio_decoder.h"
#include "tests/fuzz/play_in_packets.h"

using namespace kelto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t kind = data[0], packet = data[1] | 1;
  data += 2;
  size -= 2;

  MPAAUAssembler assembler;
  MPEGAudioDecoder decoder;
  decoder.SetProperty(DecProp_VCDChannel, kind % 3);
  const size_t room =
      kind & 4 ? MPEGAudioDecoder::kSamplesPerFrame * 2 : MPEGAudioDecoder::kSamplesPerFrame * 4;
  fuzzing::PlayInPackets(assembler, decoder, ConstBytes(data, size), packet, (kind & 8) != 0, room);
  return 0;
}
