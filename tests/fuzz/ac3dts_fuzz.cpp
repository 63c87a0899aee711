// Any bytes, in any packets, through the AC-3 or DTS assembler and one of its decoders (to PCM or
// to S/PDIF bursts): nothing is read or written out of bounds, and every decode stays in its
// buffer.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/ac3_dts_chains.h"
#include "codecs/ac3/ac3_au_assembler.h"
#include "codecs/ac3/ddplus_core.h"
#include "codecs/dts/dts_au_assembler.h"
#include "codecs/dts/dts_hd_audio_decoder.h"
#include "tests/fuzz/play_in_packets.h"

namespace {

using namespace kelto;

constexpr uint32_t kMasks[] = {0x3, 0x3F, 0x4, 0x1, 0x63F, 0x107, 0x13F, 0xFF};
constexpr uint32_t kBits[] = {16, 20, 24, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t kind = data[0], shape = data[1], packet = data[2] | 1;
  data += 3;
  size -= 3;

  const bool dts = kind & 1;
  const bool spdif = kind & 2;
  std::unique_ptr<AUBaseAssembler> assembler;
  std::unique_ptr<AudioAUDec> decoder;
  if (dts) {
    assembler = std::make_unique<DTSAUAssembler>(kind & 4);
    if (spdif) {
      decoder = std::make_unique<DTSSPDIFAudioDecoder>(ReadDtsBurstFrame);
    } else {
      decoder = std::make_unique<DTSHDAudioDecoder>();
    }
  } else {
    assembler = std::make_unique<AC3AUAssembler>(kind & 4);
    if (spdif) {
      decoder = std::make_unique<SPDIFAC3Decoder>(ReadAc3BurstFrame);
    } else {
      decoder = std::make_unique<DDPlusCore>(1.0);
    }
  }
  const uint32_t mask = kMasks[shape % 8];
  decoder->SetProperty(DecProp_Channels, static_cast<uint32_t>(__builtin_popcount(mask)));
  decoder->SetProperty(DecProp_SampleRate, 48000);
  decoder->SetProperty(DecProp_BitsPerSample, kBits[(shape >> 3) % 4]);
  decoder->SetProperty(DecProp_ChannelMask, mask);
  decoder->SetProperty(DecProp_DDEX, shape >> 5 & 1);
  decoder->SetProperty(DecProp_DPL2, shape >> 6 & 1);
  decoder->SetProperty(DecProp_DVS, shape >> 7);
  // Sometimes less room than a frame needs.
  const size_t room = kind & 8 ? 1000 : 4096 * 8 * 4;

  fuzzing::PlayInPackets(*assembler, *decoder, ConstBytes(data, size), packet, (kind & 16) != 0,
                         room);
  return 0;
}
