#include "codecs/truehd/thd_crc.h"

#include <algorithm>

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

// A damaged header can make the syntax run past the end of its access unit; those bits count as
// zeros, as the bit reader reads them, and no byte beyond the end is touched.
uint8_t ThdCrc8::Bits(uint8_t reg, ConstBytes bytes, size_t first, size_t last) const {
  if (first >= last) return reg;
  const size_t end = std::min(last, bytes.size() * 8);
  auto bit_at = [&](size_t at) { return unsigned{bytes[at >> 3]} >> (7 - (at & 7)) & 1; };
  for (; first < end && (first & 7) != 0; ++first) reg = Bit(reg, bit_at(first));
  if (first < end) {
    const size_t whole = (end - first) / 8;
    reg = Bytes(reg, bytes.subspan(first / 8, whole));
    for (first += whole * 8; first < end; ++first) reg = Bit(reg, bit_at(first));
  }
  for (; first < last; ++first) reg = Bit(reg, 0);
  return reg;
}

// Each byte moves the remainder up by eight places and is added in below it.
uint16_t ThdCrc16(ConstBytes bytes) {
  unsigned reg = 0;
  for (uint8_t byte : bytes) reg = ((reg << 8) & 0xFFFF) ^ kCrc16Table.entries[reg >> 8] ^ byte;
  return static_cast<uint16_t>(reg);
}

}  // namespace kelto
