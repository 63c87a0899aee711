#include "support/channel_mask.h"

#include <gtest/gtest.h>

namespace kelto {
namespace {

TEST(ChannelMask, RemapMovesEachSpeakerToItsNearestFreeAllowedOne) {
  struct Case {
    uint32_t mask, allowed, expected;
  };
  for (auto c : {
           Case{0x3F, 0x3, 0x3},       // no room: centre, LFE and backs are dropped
           Case{0x63F, 0xFF, 0xFF},    // sides to their fallbacks, the centre pair
           Case{0x107, 0x33, 0x33},    // fallback of a fallback not allowed: lowest free
           Case{0x60F, 0x3F, 0x3F},    // sides to their twins: the backs
           Case{0x603, 0x3F, 0x33},    // the same, though the centre is free and lower
           Case{0x33, 0x60F, 0x603},   // backs to their twins: the sides
           Case{0x3F, 0x3F, 0x3F},     // already allowed
           Case{0x40000, 0xFF, 0x40},  // a bit that names no speaker starts from front left
           Case{0x8, 0x7, 0x1},        // the LFE itself may go to a full-range speaker
       }) {
    EXPECT_EQ(RemapChannelMask(c.mask, c.allowed), c.expected) << std::hex << c.mask;
  }
  for (uint32_t mask : {0x0u, 0x3u, 0x63Fu, 0x3FFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(RemapChannelMask(mask, 0xFFFFFFFF), mask) << std::hex << mask;
  }
}

TEST(ChannelMask, AFullRangeSpeakerNeverLandsOnTheLfe) {
  struct Case {
    uint32_t mask, allowed, expected;
  };
  for (auto c : {Case{0x107, 0x3F, 0x17}, Case{0x107, 0xF, 0x7}, Case{0x7, 0xB, 0x3},
                 Case{0x10F, 0x3F, 0x1F}}) {
    const uint32_t remapped = RemapChannelMask(c.mask, c.allowed);
    EXPECT_EQ(remapped, c.expected) << std::hex << c.mask << " into " << c.allowed;
    EXPECT_EQ(remapped & kSpeakerLfe, c.mask & kSpeakerLfe) << std::hex << c.mask;
  }
}

TEST(ChannelMask, CountsAndDefaults) {
  EXPECT_EQ(ChannelMaskBitCount(0x63F), 8u);
  const uint32_t defaults[] = {0x0, 0x1, 0x3, 0x7, 0x33, 0x37, 0x3F, 0xF7, 0xFF};
  for (uint32_t channels = 0; channels < std::size(defaults); ++channels) {
    EXPECT_EQ(DefaultChannelMask(channels), defaults[channels]) << channels;
  }
  EXPECT_EQ(ChannelMaskBitCount(DefaultChannelMask(12)), 12u);
}

}  // namespace
}  // namespace kelto
