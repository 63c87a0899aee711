// The chain of MPEG audio: our own framing and Layer II decoder.
#pragma once

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"

namespace kelto {

DecoderChain MakeMpegAudioChain(const ChainRequest& request);

}  // namespace kelto
