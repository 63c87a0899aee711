// The check words against their definition: the remainder of the message, most significant bit
// first, divided by the polynomial with the register starting at 0.
#include "codecs/truehd/thd_crc.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace kelto {
namespace {

// Bit by bit, as the definition reads.
uint32_t Remainder(const std::vector<uint8_t>& message, uint32_t polynomial, int degree) {
  uint32_t reg = 0;
  for (uint8_t byte : message) {
    for (int bit = 7; bit >= 0; --bit) {
      reg = reg << 1 | (byte >> bit & 1);
      if (reg >> degree & 1) reg ^= polynomial | 1u << degree;
    }
  }
  return reg;
}

TEST(ThdCrc, EveryFormEqualsTheDefinition) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<uint8_t> message(random() % 70);
    for (auto& byte : message) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> prefixed = {kThdCrcPrefix};
    prefixed.insert(prefixed.end(), message.begin(), message.end());
    for (const auto* crc : {&kThdCrc1D, &kThdCrc63}) {
      const uint32_t polynomial = crc == &kThdCrc1D ? 0x1D : 0x63;
      const uint8_t expected = static_cast<uint8_t>(Remainder(prefixed, polynomial, 8));
      EXPECT_EQ(crc->Bytes(kThdCrcPrefix, message), expected) << "length " << message.size();
      EXPECT_EQ(crc->BytesPlain(kThdCrcPrefix, message), expected);
      EXPECT_EQ(crc->Bits(0, prefixed, 0, prefixed.size() * 8), expected);
      // From an odd bit to an odd bit: the leading bits of the first byte are left out.
      if (message.size() > 2) {
        std::vector<uint8_t> tail = prefixed;
        tail[0] &= 0x1F;  // bits 0..2 of the message as zeros change nothing
        EXPECT_EQ(crc->Bits(0, prefixed, 3, prefixed.size() * 8), Remainder(tail, polynomial, 8));
      }
    }
    EXPECT_EQ(ThdCrc16(message), Remainder(message, 0x2D, 16));
  }
}

// A range that runs past the bytes, as a damaged header makes it, reads zeros there.
TEST(ThdCrc, BitsPastTheEndCountAsZeros) {
  const std::vector<uint8_t> bytes = {0xC3, 0x5A, 0x7E};
  std::vector<uint8_t> padded = bytes;
  padded.resize(12, 0);
  for (const auto& [first, last] :
       {std::pair<size_t, size_t>{0, 40}, {5, 29}, {13, 96}, {30, 70}}) {
    EXPECT_EQ(kThdCrc1D.Bits(0, bytes, first, last), kThdCrc1D.Bits(0, padded, first, last))
        << first << ".." << last;
  }
}

}  // namespace
}  // namespace kelto
