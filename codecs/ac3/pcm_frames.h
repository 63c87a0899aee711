// Interleaving of converted channel blocks into 16-bit frames, four frames a step.
#pragma once

#include <cstdint>

namespace kelto {

#if defined(__SSE2__)
// Writes the first frames of `count` as 16-bit little-endian samples, channel c of frame i being
// blocks[c][i] (each within 16 bits), for an even number of channels up to eight; the frames
// written, a multiple of four (none for another channel count). The caller writes the rest.
uint32_t WritePairedFrames16Sse2(const int32_t* const* blocks, uint32_t channels, uint32_t count,
                                 uint8_t* out);
#endif

}  // namespace kelto
