// The decoder chains of AC-3 and DTS input: decoded to PCM, or passed through as IEC 61937 bursts.
#pragma once

#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"
#include "codecs/spdif/spdif_decoder.h"

namespace kelto {

// What the S/PDIF packers need of the AUs of the AC-3 and the DTS assembler.
bool ReadAc3BurstFrame(const AUBase& au, Ac3BurstFrame* out);
bool ReadDtsBurstFrame(ConstBytes frame, const AUBase& au, DtsBurstFrame* out);

DecoderChain MakeAc3Chain(const ChainRequest& request);
DecoderChain MakeDtsChain(const ChainRequest& request);

}  // namespace kelto
