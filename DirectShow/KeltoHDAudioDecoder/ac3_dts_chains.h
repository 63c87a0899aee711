// The decoder chains of AC-3 and DTS input: decoded to PCM, or passed through as IEC 61937 bursts.
#pragma once

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"

namespace kelto {

DecoderChain MakeAc3Chain(const ChainRequest& request);
DecoderChain MakeDtsChain(const ChainRequest& request);

}  // namespace kelto
