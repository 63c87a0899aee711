// Interleaving of converted channel blocks into 16-bit and 3-byte frames, four frames a step.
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

#if defined(__x86_64__) || defined(__i386__)
bool FrameWriterHasAvx2();
// On processors with AVX2: writes the first frames of `count` as 3-byte little-endian samples,
// channel c of frame i being the low three bytes of blocks[c][i] shifted left by `shift` (0 or 4),
// for an even number of channels up to eight; the frames written, a multiple of four that is less
// than `count` (none for another channel count or shift). It may write up to four bytes past the
// last frame written, which the caller's writing of the next frame covers.
uint32_t WriteFrames24Avx2(const int32_t* const* blocks, uint32_t channels, uint32_t count,
                           int shift, uint8_t* out);
#endif

}  // namespace kelto
