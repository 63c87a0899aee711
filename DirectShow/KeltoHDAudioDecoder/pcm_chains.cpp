/*
 * Builds the assembler and decoder pairs for three kinds of PCM stream. Each builder takes the
 * stream's layout from the request's input format, moves both new objects into the returned chain
 * and marks it uncompressed. Nothing is kept between calls, so their order does not matter.
 */
#include "DirectShow/KeltoHDAudioDecoder/pcm_chains.h"

#include <memory>

#include "stream/bd_lpcm_au_assembler.h"
#include "stream/lpcm_au_assembler.h"
#include "stream/lpcm_audio_decoder.h"

namespace kelto {
namespace {

constexpr uint32_t kTwoChannels = 2;

std::unique_ptr<AudioAUAssembler> MakeAssembler(const InputFormat& input, LpcmPacking packing) {
  // The assembler gets the stream's own channel count, even above two; the two-channel limit is
  // held only in the rowCap that the callers set.
  return std::make_unique<LPCMAUAssembler>(input.channels, input.sampleRate, input.bitsPerSample,
                                           input.channelMask, packing);
}

}  // namespace

// PCM and DVD LPCM keep to two channels whatever the stream holds; Blu-ray LPCM keeps its own.
DecoderChain MakePcmChain(const ChainRequest& request) {
  return {.assembler = MakeAssembler(request.input, LpcmPacking::kWholeBytes),
          .decoder = std::make_unique<LPCMAudioDecoder>(/*raw_copy=*/true),
          .rowCap = kTwoChannels,
          .compressed = false};
}

DecoderChain MakeDvdLpcmChain(const ChainRequest& request) {
  return {.assembler = MakeAssembler(request.input, LpcmPacking::kDvdGroups),
          .decoder = std::make_unique<LPCMAudioDecoder>(/*raw_copy=*/false),
          .rowCap = kTwoChannels,
          .compressed = false};
}

DecoderChain MakeBdLpcmChain(const ChainRequest& request) {
  const InputFormat& input = request.input;
  // One count feeds both the assembler and rowCap, so six input channels give a rowCap of 6.
  return {.assembler = std::make_unique<BDLPCMAUAssembler>(input.channels, input.sampleRate,
                                                           input.bitsPerSample, input.channelMask),
          .decoder = std::make_unique<BDLPCMAudioDecoder>(),
          .rowCap = request.input.channels,
          .compressed = false};
}

}  // namespace kelto
