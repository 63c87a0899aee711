// The chains of the PCM kinds: the stream's layout comes from the media type, and decoding is a
// change of byte order and sample layout.
#pragma once

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"

namespace kelto {

DecoderChain MakePcmChain(const ChainRequest& request);      // little-endian PCM, copied
DecoderChain MakeDvdLpcmChain(const ChainRequest& request);  // DVD-Video LPCM
DecoderChain MakeBdLpcmChain(const ChainRequest& request);   // Blu-ray LPCM

}  // namespace kelto
