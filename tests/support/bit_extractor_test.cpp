/*
 * Checks that bits come from the top of each byte down and that a read past the end throws and
 * leaves the position where it was. Each reader goes through a sequence of reads, so an expected
 * value depends on the bits taken before it.
 */
#include "support/bit_extractor.h"

#include <gtest/gtest.h>

#include <array>

namespace kelto {
namespace {

using NoMoreBits = BitExtractor::no_more_bits_error;

TEST(BitExtractor, ReadsMostSignificantBitFirstAndThrowsBeforeReadingTooFar) {
  const std::array<uint8_t, 2> bytes = {0xA5, 0x0F};
  BitExtractor reader(bytes);
  EXPECT_EQ(reader.ReadValue(4), 0xAu);
  // The low half of 0xA5 and the high half of 0x0F make 0x50, which leaves 4 of the 16 bits.
  EXPECT_EQ(reader.ReadValue(8), 0x50u);
  EXPECT_THROW(reader.ReadValue(5), NoMoreBits);
  EXPECT_EQ(reader.ReadValue(4), 0xFu);  // the failed read took nothing
  EXPECT_EQ(reader.ReadValue(0), 0u);
  try {
    reader.ReadValue(1);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "BitExtractor : insufficient data");
  }
}

TEST(BitExtractor, ReadBitsFillsBytesFromTheTopAndReadValueTakesAtMost32) {
  const std::array<uint8_t, 6> bytes = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56};
  BitExtractor reader(bytes);
  std::array<uint8_t, 2> out = {0xFF, 0xFF};
  reader.ReadBits(12, out.data());
  EXPECT_EQ(out, (std::array<uint8_t, 2>{0xAB, 0xC0}));
  // A count of 40 takes only 32 bits: 12 are gone already, so the next eight hex digits are
  // DEF12345 and 4 bits of the 48 remain.
  EXPECT_EQ(reader.ReadValue(40), 0xDEF12345u);
  EXPECT_EQ(reader.BitsLeft(), 4u);
  EXPECT_THROW(reader.ReadBits(5, out.data()), NoMoreBits);

  BitExtractor empty{ConstBytes{}};
  EXPECT_THROW(empty.ReadValue(1), NoMoreBits);
  EXPECT_EQ(empty.ReadValue(0), 0u);
}

}  // namespace
}  // namespace kelto
