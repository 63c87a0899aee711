/*
 * Reverses the bytes of 16-, 24- and 32-bit words while copying. The in-place forms pass the same
 * memory as source and destination, which works because each step loads its whole block before it
 * stores to the same offset.
 */
#include "support/byte_order.h"

#include <emmintrin.h>

#include <algorithm>

namespace kelto {
namespace {

uint16_t SwapWords(uint16_t word) { return __builtin_bswap16(word); }

uint64_t SwapWords(uint64_t words) {
  constexpr uint64_t kLowBytes = 0x00FF'00FF'00FF'00FF;
  return (words & kLowBytes) << 8 | ((words >> 8) & kLowBytes);
}

__m128i SwapWords(__m128i words) {
  return _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
}

// Swaps the 16-bit words of as many whole blocks as there are from `at` on; returns their end.
template <class Block>
size_t SwapBlocks(ConstBytes source, uint8_t* destination, size_t at) {
  for (; source.size() - at >= sizeof(Block); at += sizeof(Block)) {
    Store(destination + at, SwapWords(Load<Block>(&source[at])));
  }
  return at;
}

}  // namespace

bool SwapBytes16Copy(ConstBytes source, uint8_t* destination, uint32_t cpu_features) {
  if (source.size() % 2 != 0) return false;
  size_t at = 0;
  // Each pass resumes where the last one stopped: 30 bytes go as one block of 16, one of 8 and
  // three words.
  if (cpu_features & kCpuSse2) at = SwapBlocks<__m128i>(source, destination, at);
  at = SwapBlocks<uint64_t>(source, destination, at);
  SwapBlocks<uint16_t>(source, destination, at);
  return true;
}

bool SwapBytes16InPlace(Bytes buffer) { return SwapBytes16Copy(buffer, buffer.data()); }

bool SwapBytes32Copy(ConstBytes source, uint8_t* destination) {
  if (source.size() % 4 != 0) return false;
  for (size_t at = 0; at < source.size(); at += 4) {
    Store(destination + at, LoadBigEndian32(&source[at]));
  }
  return true;
}

bool SwapBytes32InPlace(Bytes buffer) { return SwapBytes32Copy(buffer, buffer.data()); }

bool SwapBytes24Copy(ConstBytes source, uint8_t* destination) {
  for (size_t at = 0; source.size() - at >= 3; at += 3) {
    // Saved first, since the store overwrites it when source and destination coincide; 11 22 33
    // becomes 33 22 11.
    const uint8_t top = source[at];
    Store(destination + at, LoadBigEndian16(&source[at + 1]));
    destination[at + 2] = top;
  }
  return true;
}

void ReverseBytes32Copy(uint8_t* destination, ConstBytes source) {
  // For a destination 2 bytes past a word boundary and 3 source bytes, 5 / 4 * 4 gives 4: one word
  // is reversed and the last byte waits for a later call.
  const size_t begun = reinterpret_cast<uintptr_t>(destination) % 4;
  std::copy(source.begin(), source.end(), destination);
  SwapBytes32InPlace({destination - begun, (begun + source.size()) / 4 * 4});
}

}  // namespace kelto
