// What the TrueHD/MLP tests share: the real streams, ffmpeg's decode of them, and ours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/truehd/thd_decoder.h"
#include "support/bytes.h"

namespace kelto::testing {

// The folder of real streams, or none when the tests are to skip them.
std::optional<std::string> StreamsFolder();
std::vector<uint8_t> ReadFile(const std::string& path);

// Runs ffmpeg on `path` and answers its PCM as signed 24-bit little-endian samples.
std::vector<uint8_t> FfmpegPcm24(const std::string& path, const std::string& downmix);

// The access units that our framing cuts from `stream`.
std::vector<std::vector<uint8_t>> FrameAccessUnits(ConstBytes stream);

// Requests `channels` of 24-bit output (or `bits`), as the filter does.
void RequestOutput(DolbyTHDDecoder& decoder, uint32_t channels, uint32_t bits = 24,
                   uint32_t samples_per_frame = 160);

// Decodes every AU in turn and joins the output.
std::vector<uint8_t> DecodeAll(DolbyTHDDecoder& decoder,
                               const std::vector<std::vector<uint8_t>>& aus);

}  // namespace kelto::testing
