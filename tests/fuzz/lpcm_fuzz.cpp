// Any bytes, in any packets with any flags, through an LPCM assembler and its decoder: nothing is
// read or written out of bounds, every AU holds whole units and every decode stays in its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "stream/lpcm_au_assembler.h"
#include "stream/lpcm_audio_decoder.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Each table is indexed by a fuzz byte modulo its size, so adding or reordering entries changes
// what a saved input means.
constexpr uint32_t kRates[] = {0, 44100, 48000, 96000, 192000, 7};
constexpr uint32_t kBits[] = {0, 8, 16, 20, 24, 32};
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

// The remainder picks the decoder: kind 3 gives 0 and passes true, kind 4 gives 1 and passes
// false, kind 5 gives 2 and builds the BD one. Remainder 1 also selects kDvdGroups in the entry
// point, so the two choices must change together.
std::unique_ptr<kelto::LPCMAudioDecoder> MakeDecoder(uint8_t kind, uint32_t bits,
                                                     uint32_t channels) {
  std::unique_ptr<kelto::LPCMAudioDecoder> decoder;
  if (kind % 3 == 2) {
    decoder = std::make_unique<kelto::BDLPCMAudioDecoder>();
  } else {
    decoder = std::make_unique<kelto::LPCMAudioDecoder>(kind % 3 == 0);
  }
  const kelto::LPCMFormat format{bits, channels, 48000, bits, channels, 48000};
  decoder->Init(&format, 0);
  return decoder;
}

void Decode(kelto::LPCMAUAssembler& assembler, kelto::LPCMAudioDecoder& decoder, uint8_t slack) {
  while (kelto::CountedPtr<kelto::AUBase> au = assembler.GetNextAU()) {
    const size_t bytes = au->GetData().size();
    // Testing Usable() first keeps unitBytes from being a divisor when the layout is not usable.
    if (assembler.Layout().Usable() && bytes % assembler.Layout().unitBytes != 0) std::abort();
    // Sometimes less room than the AU needs.
    const size_t room = slack % 4 == 0 ? bytes / 2 : bytes + slack;
    // For an AU of 100 bytes, slack 16 leaves room for 50 and slack 5 leaves room for 105. The
    // guard starts right behind that room, not behind the AU's size.
    std::vector<uint8_t> out(room + kGuardBytes, kGuard);
    auto length = static_cast<uint32_t>(room);
    // The length goes in as capacity and comes back as bytes written. It is judged only on
    // success, while the guard is checked after failures too.
    if (decoder.DecodeThroughChain(*au, out.data(), &length) && length > room) std::abort();
    for (size_t i = room; i < out.size(); ++i) {
      if (out[i] != kGuard) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelto::fuzzing::FuzzInput in(data, size);
  const uint8_t kind = in.Byte();
  const uint32_t channels = in.Byte() % 9;
  const uint32_t rate = kRates[in.Byte() % std::size(kRates)];
  const uint32_t bits = kBits[in.Byte() % std::size(kBits)];
  // Repeats the byte in the next one up: 0x3F becomes 0x3F3F.
  const uint32_t mask = in.Byte() * 0x101u;
  const auto packing =
      kind % 3 == 1 ? kelto::LpcmPacking::kDvdGroups : kelto::LpcmPacking::kWholeBytes;
  kelto::LPCMAUAssembler assembler(channels, rate, bits, mask, packing);
  auto decoder = MakeDecoder(kind, bits, channels);

  while (!in.Empty()) {
    const uint8_t control = in.Byte();
    // At most 255 * 8 = 2040 bytes; TakeBytes shortens that near the end of the input.
    const size_t length = size_t{in.Byte()} * (control % 8 + 1);
    kelto::StreamingProps props;
    props.timeValid = control & 0x10;
    props.discontinuity = control & 0x20;
    props.start = control * 1000;
    auto packet = kelto::MakeCounted<kelto::StreamingBuffer>(
        kelto::MakeCounted<kelto::BufferContainer>(in.TakeBytes(length)), props);
    assembler.Deliver(packet);
    Decode(assembler, *decoder, control);
    if (control & 0x40) assembler.ReleasePackets();
    // Needs both top bits, so a flush here always follows ReleasePackets in the same round.
    if ((control & 0xC0) == 0xC0) assembler.Flush(0);
  }
  assembler.SetProperty(kelto::AsmProp_EndOfStream, 1);
  Decode(assembler, *decoder, 1);
  return 0;
}
