// Fixed tables of the lossless format: the residual codebooks, the noise table of the TrueHD noise
// generator, and the channel order of the MLP arrangements that are written reordered.
#pragma once

#include <array>
#include <cstdint>

namespace kelto {

// A code of a residual codebook, found from the next 8 bits of the stream. The 9-bit codes are
// told apart by their first 8 bits, so the ninth is only skipped.
struct ThdHuffmanEntry {
  int8_t value;
  uint8_t length;
};
using ThdHuffmanTable = std::array<ThdHuffmanEntry, 256>;

// Codebooks 1 to 3; codebook 0 reads no code.
const ThdHuffmanTable& ThdCodebook(int codebook);

extern const std::array<int8_t, 256> kThdNoiseTable;

// Output channel for each channel assignment 0..5 of MLP arrangements 18 to 20; -1 is not written.
inline constexpr int kThdFirstRemappedArrangement = 18;
inline constexpr int kThdLastRemappedArrangement = 20;
extern const std::array<std::array<int, 6>, 3> kThdMlpOutputRemap;

}  // namespace kelto
