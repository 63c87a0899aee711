// The headphone renderer's channel map, by the speaker layout of its input.
#include "DirectShow/KeltoHDAudioDecoder/headphone_renderer.h"

#include <gtest/gtest.h>

namespace kelto {
namespace {

constexpr uint8_t X = kNoChannel;

TEST(HeadphoneRendererTest, ChannelMapFollowsTheSpeakerBits) {
  struct Case {
    uint32_t mask, channels;
    uint8_t walked;
    std::array<uint8_t, kSlotCount> slots;  // left, centre, right, left and right surround, LFE
  };
  const Case cases[] = {
      {0x3F, 6, 6, {0, 2, 1, 4, 5, 3}},   // 5.1
      {0x60F, 6, 6, {0, 2, 1, 4, 5, 3}},  // 5.1 with side surrounds
      {0x3, 2, 2, {0, X, 1, X, X, X}},
      {0x107, 4, 4, {0, 2, 1, 3, X, X}},   // a back centre feeds the left surround
      {0x3F, 4, 4, {0, 2, 1, X, X, 3}},    // fewer channels than bits: the walk stops
      {0x33, 6, 4, {0, X, 1, 2, 3, X}},    // fewer bits than channels
      {0x1003, 3, 3, {2, X, 1, X, X, X}},  // a top speaker feeds the left, replacing the front left
      {0x0, 2, 0, {X, X, X, X, X, X}},
  };
  for (const Case& c : cases) {
    const LakeChannelMap map = BuildLakeChannelMap(c.mask, c.channels);
    EXPECT_EQ(map.reserved, 0);
    EXPECT_EQ(map.channels, c.walked) << std::hex << c.mask;
    EXPECT_EQ(map.slot, c.slots) << std::hex << c.mask << " " << c.channels;
  }
}

}  // namespace
}  // namespace kelto
