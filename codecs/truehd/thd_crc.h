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
      tables_[0][r] = static_cast<uint8_t>(reg);
    }
    for (size_t k = 1; k < kSlices; ++k) {
      for (unsigned r = 0; r < 256; ++r) tables_[k][r] = tables_[0][tables_[k - 1][r]];
    }
  }

  // Carries `reg`, the remainder so far, over the following bytes. Eight bytes at a time: the
  // remainder moves up by 64 places and each byte by its own distance from the end, and only the
  // remainder's lookup waits on the eight bytes before.
  constexpr uint8_t Bytes(uint8_t reg, ConstBytes bytes) const {
    size_t at = 0;
    for (; at + kSlices <= bytes.size(); at += kSlices) {
      const uint8_t* b = &bytes[at];
      reg = tables_[7][reg] ^ tables_[6][b[0]] ^ tables_[5][b[1]] ^ tables_[4][b[2]] ^
            tables_[3][b[3]] ^ tables_[2][b[4]] ^ tables_[1][b[5]] ^ tables_[0][b[6]] ^ b[7];
    }
    for (; at < bytes.size(); ++at) reg = tables_[0][reg] ^ bytes[at];
    return reg;
  }

  // One byte at a time, as the definition has it.
  constexpr uint8_t BytesPlain(uint8_t reg, ConstBytes bytes) const {
    for (uint8_t byte : bytes) reg = tables_[0][reg] ^ byte;
    return reg;
  }

  // Over the bits [first, last) of `bytes`, counted from the top bit of the first byte.
  uint8_t Bits(uint8_t reg, ConstBytes bytes, size_t first, size_t last) const;

 private:
  static constexpr size_t kSlices = 8;

  uint8_t Bit(uint8_t reg, unsigned bit) const {
    const unsigned shifted = unsigned{reg} << 1 | bit;
    return static_cast<uint8_t>(shifted & 0x100 ? shifted ^ polynomial_ : shifted);
  }

  uint8_t polynomial_;
  // tables_[k][r]: r x^(8 (k + 1)) modulo the polynomial.
  std::array<std::array<uint8_t, 256>, kSlices> tables_{};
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
