// The PCM stages behind the decoder that carry what it produces to the format the output pin was
// given. Free of COM, so that the native build tests it against decoders of every kind.
#pragma once

#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "stream/audio_au_dec.h"
#include "support/audio_format.h"

namespace kelto {

struct OutputStageRequest {
  AudioFormatRecord source;  // the stream's format, as the assembler found it
  AudioFormatRecord target;  // the output pin's format
  bool headphoneEffect = false;
};

// Replaces the decoder's stages. `decoder_output` becomes the format the decoder is to produce.
// The decoder's own answer is not taken on trust: a decoder that agrees to the target yet says it
// will produce something else gets a remix stage from what it says. False when no chain reaches
// the target; the filter then delivers nothing rather than let a block of the wrong size out.
bool ArrangeOutputStages(AudioAUDec& decoder, const OutputStageRequest& request,
                         AudioFormatRecord& decoder_output);

// Tells the decoder the format it is to produce and the settings that shape what it writes, as
// the filter does after every change of format.
void SetDecoderProperties(AudioAUDec& decoder, const AudioFormatRecord& decoder_output,
                          const FilterSettings& settings, uint32_t samples_per_frame);

}  // namespace kelto
