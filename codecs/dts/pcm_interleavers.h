// Fast writers for the common layouts: one tight loop over the planes of channel pairs, chosen by
// selectors that score how well they fit the library's and the requested format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/dts/pcm_sample_copier.h"

namespace kelto {

// Writes `frames` sample frames and gives the bytes written.
using InterleaveWorker = size_t (*)(uint32_t frames, uint8_t* out, const PairPlanes& planes);

// The worker, with score 2, when it fits; else null with score 0.
using InterleaverSelector = InterleaveWorker (*)(uint32_t library_bits, uint32_t library_mask,
                                                 uint32_t output_bits, uint32_t output_mask,
                                                 int* score);

// In the order in which they are tried; null-terminated.
extern const InterleaverSelector kInterleaverSelectors[];

// The bytes of one sample frame that a worker of `index` writes.
size_t InterleaverFrameBytes(int index);

// The 16-bit 5.1 and eight-channel workers: the plain forms define the result; the SSE2 forms,
// which the selectors give where they are built, write exactly the same bytes.
size_t InterleaveSurround51_16Plain(uint32_t frames, uint8_t* out, const PairPlanes& planes);
size_t InterleaveSurround8ch_16Plain(uint32_t frames, uint8_t* out, const PairPlanes& planes);
#if defined(__SSE2__)
size_t InterleaveSurround51_16Sse2(uint32_t frames, uint8_t* out, const PairPlanes& planes);
size_t InterleaveSurround8ch_16Sse2(uint32_t frames, uint8_t* out, const PairPlanes& planes);
#endif

}  // namespace kelto
