// Where a speaker that the output lacks is sent, in order of preference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto {

// The input speakers of a pair go, each of them, to every output speaker of the pair.
struct RemixPair {
  uint32_t input_mask;
  uint32_t output_mask;
};

inline constexpr size_t kDefaultRemixPairCount = 117;

// Ended by a pair of zeros.
extern const std::array<RemixPair, kDefaultRemixPairCount + 1> kDefaultRemixPairs;

}  // namespace kelto
