// The filter's decoder chain without COM, pins or graph: what its streaming thread does with each
// input sample (a packet for the assembler, the output stages set up at a new format, one decode
// an access unit into an output buffer, what is left of the packet copied before it goes back).
// Shared by the programs that time the chain and that hash what it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "DirectShow/KeltoHDAudioDecoder/input_media_types.h"

namespace kelto {

// The input format of an elementary .thd .mlp .ac3 .ec3 .dts or .mp2 stream, by its file name;
// none for another kind of file.
std::optional<InputFormat> InputFormatOfFile(std::string_view path);

// The file cut into the chunks that the decode command's source makes of it; empty when it cannot
// be read.
std::vector<std::vector<uint8_t>> ReadChunks(const char* path);

// The streaming thread's work on one stream, step by step as the filter takes it.
class ChainRun {
 public:
  // `keep`, when given, takes every byte of PCM that the chain delivers.
  ChainRun(const FilterSettings& settings, const InputFormat& input, std::vector<uint8_t>* keep);

  bool Build();
  // One input sample: the filter's packet views the sample's memory until the sample is done.
  void Receive(ConstBytes bytes, bool first);
  // What the assembler holds back comes out, then what the decoder holds back.
  void End();

  uint64_t Bytes() const { return bytes_; }
  uint32_t FrameBytes() const { return target_.FrameBytes(); }
  uint32_t SampleRate() const { return target_.sampleRate; }

 private:
  StreamType Stream() const { return input_.streamType; }
  void Drain();
  void Configure(const AudioFormatRecord& source);
  void Decode(AUBase& au);
  uint32_t* Room();
  bool Keep(bool decoded);

  FilterSettings settings_;
  InputFormat input_;
  std::vector<uint8_t>* keep_;
  DecoderChain chain_;
  uint32_t channel_cap_ = 8;
  std::optional<AudioFormatRecord> detected_;
  AudioFormatRecord target_{};
  bool configured_ = false;
  bool stages_reach_ = false;
  std::vector<uint8_t> buffer_;
  uint32_t length_ = 0;
  uint64_t bytes_ = 0;
};

// One whole decode of the chunks with a new chain, as a graph run has; the PCM bytes delivered,
// 0 when the chain cannot be built or gives nothing.
struct ChainOutcome {
  uint64_t bytes = 0;
  uint32_t frameBytes = 0;
  uint32_t sampleRate = 0;
};
ChainOutcome RunChain(const std::vector<std::vector<uint8_t>>& chunks, const InputFormat& input,
                      const FilterSettings& settings, std::vector<uint8_t>* keep);

}  // namespace kelto
