// What the format fuzz targets share: a stream played through an assembler and a decoder in
// packets of one size, each decode into a buffer with guard bytes behind its room.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "stream/au_base_assembler.h"
#include "stream/audio_au_dec.h"

namespace kelto::fuzzing {

// Runs one decode into `room` bytes with guard bytes behind them; a decode that reports or writes
// more aborts. Its answer.
template <class Decode>
bool DecodeWithinRoom(size_t room, Decode&& decode) {
  constexpr uint8_t kGuard = 0xA5;
  constexpr size_t kGuardBytes = 16;
  std::vector<uint8_t> out(room + kGuardBytes, kGuard);
  auto length = static_cast<uint32_t>(room);
  const bool decoded = decode(out.data(), &length);
  if (decoded && length > room) std::abort();
  for (size_t i = room; i < out.size(); ++i) {
    if (out[i] != kGuard) std::abort();
  }
  return decoded;
}

// Decodes every AU that is ready, each within `room`.
inline void DecodeAllWithinRoom(AUBaseAssembler& assembler, AudioAUDec& decoder, size_t room) {
  while (CountedPtr<AUBase> au = assembler.GetNextAU()) {
    DecodeWithinRoom(room, [&](uint8_t* out, uint32_t* length) {
      return decoder.DecodeThroughChain(*au, out, length);
    });
  }
}

// The first packet carries a time stamp; with `discontinuities` every later one is a break. The
// packets are released after each delivery, as the filter does, and the stream ends at the end.
inline void PlayInPackets(AUBaseAssembler& assembler, AudioAUDec& decoder, ConstBytes stream,
                          size_t packet, bool discontinuities, size_t room) {
  for (size_t at = 0; at < stream.size(); at += packet) {
    const size_t n = stream.size() - at < packet ? stream.size() - at : packet;
    assembler.Deliver(MakeCounted<StreamingBuffer>(
        MakeCounted<BufferContainer>(stream.subspan(at, n)),
        StreamingProps{.timeValid = at == 0, .discontinuity = discontinuities && at > 0}));
    DecodeAllWithinRoom(assembler, decoder, room);
    assembler.ReleasePackets();
  }
  assembler.SetProperty(AsmProp_EndOfStream, 1);
  DecodeAllWithinRoom(assembler, decoder, room);
  // What the decoder still holds goes out after the last AU, as the filter sends it.
  while (decoder.HoldsRemainder() && DecodeWithinRoom(room, [&](uint8_t* out, uint32_t* length) {
           return decoder.DecodeRemainder(out, length);
         })) {
  }
}

}  // namespace kelto::fuzzing
