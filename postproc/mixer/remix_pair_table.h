// Where a speaker that the output lacks is sent, in order of preference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/channel_mask.h"

namespace kelto {

// The input speakers of a pair go, each of them, to every output speaker of the pair.
struct RemixPair {
  uint32_t input_mask;
  uint32_t output_mask;
};

inline constexpr size_t kDefaultRemixPairCount = 117;

// Ended by a pair of zeros.
extern const std::array<RemixPair, kDefaultRemixPairCount + 1> kDefaultRemixPairs;

// Calls `route(input speaker, output speaker)` for each route of a remix of the speakers of
// `input_mask` into those of `output_mask`: a speaker that both have goes to itself; a surround
// that the output lacks goes to its twin of the other surround pair where the input has no
// speaker of its own there, as a relabelled layout would play it; any other goes to every output
// speaker of the first pair that holds it and whose output speakers the output has. A speaker that
// no pair places (the LFE, where the output has none) is dropped.
template <class Route>
void ForEachRemixRoute(uint32_t input_mask, uint32_t output_mask, std::span<const RemixPair> pairs,
                       Route&& route) {
  for (uint32_t both = input_mask & output_mask; both; both &= both - 1) {
    route(LowestSpeaker(both), LowestSpeaker(both));
  }
  uint32_t unrouted = input_mask & ~output_mask;
  for (uint32_t rest = unrouted; rest; rest &= rest - 1) {
    const uint32_t speaker = LowestSpeaker(rest);
    const uint32_t twin = SurroundTwin(speaker);
    if ((twin & output_mask) && !(twin & input_mask)) {
      route(speaker, twin);
      unrouted &= ~speaker;
    }
  }
  for (const RemixPair& pair : pairs) {
    if (pair.input_mask == 0 || unrouted == 0) break;
    if ((pair.input_mask & ~unrouted) != 0 || (pair.output_mask & ~output_mask) != 0) continue;
    for (uint32_t in = pair.input_mask; in; in &= in - 1) {
      for (uint32_t out = pair.output_mask; out; out &= out - 1) {
        route(LowestSpeaker(in), LowestSpeaker(out));
      }
    }
    unrouted &= ~pair.input_mask;
  }
}

// The speakers of `output_mask` that the default remix of `input_mask` into it feeds: those that
// both have, and those that take the speakers the output lacks.
uint32_t RemixReach(uint32_t input_mask, uint32_t output_mask);

}  // namespace kelto
