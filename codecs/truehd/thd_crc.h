// The check words of the lossless format: a 16-bit CRC over the major sync, and 8-bit CRCs over
// restart headers, parameter blocks and substreams. Each is the remainder of the message, taken
// most significant bit first, divided by the format's polynomial, with the register starting at 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "support/bytes.h"

namespace kelto {

class ThdCrc8 {
 public:
  // `polynomial` without its x^8 term.
  explicit constexpr ThdCrc8(uint8_t polynomial) : polynomial_(polynomial) {
    for (unsigned r = 0; r < 256; ++r) {
      unsigned reg = r;
      for (int bit = 0; bit < 8; ++bit) reg = (reg << 1) ^ (reg & 0x80 ? polynomial : 0);
      table_[r] = static_cast<uint8_t>(reg);
    }
  }

  // Carries `reg`, the remainder so far, over the following bytes.
  constexpr uint8_t Bytes(uint8_t reg, ConstBytes bytes) const {
    for (uint8_t byte : bytes) reg = table_[reg] ^ byte;
    return reg;
  }

  // Over the bits [first, last) of `bytes`, counted from the top bit of the first byte.
  uint8_t Bits(uint8_t reg, ConstBytes bytes, size_t first, size_t last) const;

 private:
  uint8_t Bit(uint8_t reg, unsigned bit) const {
    const unsigned shifted = unsigned{reg} << 1 | bit;
    return static_cast<uint8_t>(shifted & 0x100 ? shifted ^ polynomial_ : shifted);
  }

  uint8_t polynomial_;
  std::array<uint8_t, 256> table_{};
};

// x^8 + x^4 + x^3 + x^2 + 1: restart headers and parameter blocks.
inline constexpr ThdCrc8 kThdCrc1D{0x1D};
// x^8 + x^6 + x^5 + x + 1: substreams.
inline constexpr ThdCrc8 kThdCrc63{0x63};
// The byte that stands in front of a parameter block or a substream in its check.
inline constexpr uint8_t kThdCrcPrefix = 0xA2;

// x^16 + x^5 + x^3 + x^2 + 1, over the bytes of a major sync.
uint16_t ThdCrc16(ConstBytes bytes);

}  // namespace kelto
