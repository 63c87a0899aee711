// What the MPEG audio tests share: real streams, the reference decoder, and running a whole stream
// through the assembler and the decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stream/au_base_assembler.h"
#include "support/bytes.h"
#include "tests/codecs/codec_test_support.h"

namespace kelto::testing {

// The folder of real streams, or none when QUORVANTEL_STREAMS is not set.
std::optional<std::string> StreamsFolder();
// ffmpeg's decoding of a file into interleaved 16-bit PCM.
std::optional<std::vector<int16_t>> FfmpegDecode(const std::string& path);

// Every AU that the assembler cuts from the stream, delivered in one packet.
std::vector<CountedPtr<AUBase>> FrameStream(AUBaseAssembler& assembler, ConstBytes stream);

// Decodes every frame of the stream, appending what each gives.
std::vector<int16_t> DecodeMpegStream(ConstBytes stream, uint32_t vcd_channel = 0);

struct Difference {
  double rms = 0;
  int32_t peak = 0;
};
// Over the length of `ours`, which `reference` is to cover.
Difference Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference);

}  // namespace kelto::testing
