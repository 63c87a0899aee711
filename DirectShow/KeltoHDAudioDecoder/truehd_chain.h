// The decoder chain of TrueHD and MLP input: our framing and our lossless decoder.
#pragma once

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"

namespace kelto {

DecoderChain MakeTrueHdChain(const ChainRequest& request);

}  // namespace kelto
