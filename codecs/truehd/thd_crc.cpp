#include "codecs/truehd/thd_crc.h"

namespace kelto {
namespace {

struct Crc16Table {
  constexpr Crc16Table() {
    for (unsigned r = 0; r < 256; ++r) {
      unsigned reg = r << 8;
      for (int bit = 0; bit < 8; ++bit) reg = (reg << 1) ^ (reg & 0x8000 ? kPolynomial : 0);
      entries[r] = static_cast<uint16_t>(reg);
    }
  }
  static constexpr unsigned kPolynomial = 0x002D;
  std::array<uint16_t, 256> entries{};
};

constexpr Crc16Table kCrc16Table;

}  // namespace

uint8_t ThdCrc8::Bits(uint8_t reg, ConstBytes bytes, size_t first, size_t last) const {
  if (first >= last) return reg;
  auto bit_at = [&](size_t at) { return unsigned{bytes[at >> 3]} >> (7 - (at & 7)) & 1; };
  for (; first < last && (first & 7) != 0; ++first) reg = Bit(reg, bit_at(first));
  const size_t whole = (last - first) / 8;
  reg = Bytes(reg, bytes.subspan(first / 8, whole));
  for (first += whole * 8; first < last; ++first) reg = Bit(reg, bit_at(first));
  return reg;
}

// Each byte moves the remainder up by eight places and is added in below it.
uint16_t ThdCrc16(ConstBytes bytes) {
  unsigned reg = 0;
  for (uint8_t byte : bytes) reg = ((reg << 8) & 0xFFFF) ^ kCrc16Table.entries[reg >> 8] ^ byte;
  return static_cast<uint16_t>(reg);
}

}  // namespace kelto
