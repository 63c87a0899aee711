// Copies between big-endian and little-endian. A destination has room for the whole source.
#pragma once

#include <cstdint>

#include "support/bytes.h"
#include "support/cpu_features.h"

namespace kelto {

// These write nothing and answer false unless the length is a whole number of words.
bool SwapBytes16Copy(ConstBytes source, uint8_t* destination,
                     uint32_t cpu_features = GetCpuFeatureMask());
bool SwapBytes16InPlace(Bytes buffer);
bool SwapBytes32Copy(ConstBytes source, uint8_t* destination);
bool SwapBytes32InPlace(Bytes buffer);

// Converts the whole 3-byte samples and leaves the rest of the destination alone; always true.
bool SwapBytes24Copy(ConstBytes source, uint8_t* destination);

// Copies, and reverses each word of the memory's own 4-byte grid that the copy completes, together
// with the bytes that earlier calls left at its start. A stream of calls, the first to an aligned
// destination, thus reverses each word once however it is cut.
void ReverseBytes32Copy(uint8_t* destination, ConstBytes source);

}  // namespace kelto
