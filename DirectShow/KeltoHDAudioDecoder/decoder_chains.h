// The decoder chain for each kind of input: one access-unit assembler and one decoder, chosen by
// the stream type from a table in which each format is one row.
#pragma once

#include <cstdint>
#include <memory>

#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "DirectShow/KeltoHDAudioDecoder/input_media_types.h"
#include "stream/audio_au_assembler.h"
#include "stream/audio_au_dec.h"

namespace kelto {

// What a row builds from.
struct ChainRequest {
  const FilterSettings& settings;
  const InputFormat& input;
  bool passThrough = false;  // AC-3 or DTS leaves as IEC 61937 bursts
};

// A row's result. Both members or neither.
struct DecoderChain {
  std::unique_ptr<AudioAUAssembler> assembler;
  std::unique_ptr<AudioAUDec> decoder;
  uint32_t rowCap = 8;       // channels, before the subtype's limit
  bool spdifOutput = false;  // the output pin is to carry the S/PDIF subtype
  bool redetectAlways =
      false;               // format detection restarts after every flush, whatever the packaging
  bool compressed = true;  // how the input stream is to be marked

  bool Complete() const { return assembler && decoder; }
};

using ChainFactory = DecoderChain (*)(const ChainRequest&);

struct ChainRow {
  StreamType streamType;
  ChainFactory make;
};

// The chain for the request's stream type; an empty one when no row builds it or memory ran out.
DecoderChain CreateDecoderChain(const ChainRequest& request);

// Two channels for MPEG audio, whose decoder makes no more, and eight for the rest.
uint32_t SubtypeChannelLimit(const GUID& subtype);

// The samples of one AU when the assembler has not said: a sixtieth of a second for PCM, else the
// frame length of the format.
uint32_t DefaultSamplesPerFrame(StreamType stream, uint32_t input_sample_rate);

}  // namespace kelto
