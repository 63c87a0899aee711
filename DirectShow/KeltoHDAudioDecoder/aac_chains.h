// The chain of ADTS AAC: our own framing, and the AAC decoder module that ships beside the filter.
#pragma once

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"

namespace kelto {

// The file name of the filter's own module, beside which the AAC decoder module lies.
inline constexpr const char* kFilterModuleName = "QuorvantelAudio.dll";

DecoderChain MakeAacChain(const ChainRequest& request);

}  // namespace kelto
