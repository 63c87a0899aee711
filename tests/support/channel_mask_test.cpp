#include "support/channel_mask.h"

#include <gtest/gtest.h>

namespace kelto {
namespace {

TEST(ChannelMask, RemapKeepsFullRangeSpeakersOffTheLfe) {
  struct Case {
    uint32_t mask, allowed, expected;
  };
  for (auto c : {Case{0x3F, 0x3F, 0x3F}, Case{0x107, 0x3F, 0x17}, Case{0x107, 0xF, 0x107}}) {
    EXPECT_EQ(RemapChannelMask(c.mask, c.allowed), c.expected) << std::hex << c.mask;
  }
}

}  // namespace
}  // namespace kelto
