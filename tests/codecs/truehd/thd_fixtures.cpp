/*
 * Turns a stream file into access units and PCM, and fetches a reference decode to compare with. A
 * test reads a file, has it cut by a fresh assembler, requests an output format and then feeds the
 * units in order to one decoder, whose state carries over from unit to unit. The reference comes
 * from running ffmpeg or, on Windows, from a file made beforehand. An input that can't be opened
 * shows as an empty result, which callers have to check.
 */
#include "tests/codecs/truehd/thd_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "codecs/truehd/thd_au_assembler.h"
#include "tests/stream/au_check.h"

namespace kelto::testing {

std::optional<std::string> StreamsFolder() {
  const char* folder = std::getenv("QUORVANTEL_STREAMS");
  if (!folder || !*folder) return std::nullopt;
  return std::string(folder);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> FfmpegPcm24(const std::string& path, const std::string& downmix) {
#ifdef _WIN32
  // Made by ffmpeg before this program started: see make_references.sh.
  const char* references = std::getenv("QUORVANTEL_THD_REFERENCES");
  if (!references) return {};
  const std::string file = std::filesystem::path(path).filename().string();
  const std::string folder = std::filesystem::path(path).parent_path().filename().string();
  // The folder name keeps equal file names apart: truehd/a.thd without a down-mix is looked up as
  // truehd_a.thd.whole.s24.
  return ReadFile(std::string(references) + "/" + folder + "_" + file + "." +
                  (downmix.empty() ? "whole" : downmix) + ".s24");
#else
  std::string command = "ffmpeg -v error -nostdin ";
  if (!downmix.empty()) command += "-downmix '" + downmix + "' ";
  command += "-i '" + path + "' -f s24le -";
  std::vector<uint8_t> pcm;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return pcm;
  uint8_t chunk[65536];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    pcm.insert(pcm.end(), chunk, chunk + got);
  }
  pclose(pipe);
  return pcm;
#endif
}

std::vector<std::vector<uint8_t>> FrameAccessUnits(ConstBytes stream) {
  DolbyTHDAUAssembler assembler;
  std::vector<std::vector<uint8_t>> aus;
  for (CollectedAU& au : CollectAUs(assembler, stream, {})) aus.push_back(std::move(au.bytes));
  return aus;
}

void RequestOutput(DolbyTHDDecoder& decoder, uint32_t channels, uint32_t bits,
                   uint32_t samples_per_frame) {
  decoder.SetProperty(DecProp_Channels, channels);
  decoder.SetProperty(DecProp_BitsPerSample, bits);
  decoder.SetProperty(DecProp_SamplesPerFrame, samples_per_frame);
}

std::vector<uint8_t> DecodeAll(DolbyTHDDecoder& decoder,
                               const std::vector<std::vector<uint8_t>>& aus) {
  std::vector<uint8_t> pcm;
  // Room for 160 frames of 8 channels at 4 bytes, 5120 bytes in all.
  std::vector<uint8_t> out(160 * 8 * 4);
  for (const auto& au : aus) {
    std::fill(out.begin(), out.end(), 0x5A);  // what an earlier buffer left
    // The length goes in as the capacity and comes back as the bytes written, so it has to be set
    // again for each unit.
    uint32_t length = static_cast<uint32_t>(out.size());
    if (decoder.Decode(au.data(), static_cast<uint32_t>(au.size()), out.data(), &length, nullptr)) {
      pcm.insert(pcm.end(), out.begin(), out.begin() + length);
    }
  }
  return pcm;
}

}  // namespace kelto::testing
