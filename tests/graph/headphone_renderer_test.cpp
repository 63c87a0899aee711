// The headphone renderer module through the stand-in: loaded only from the folder it is asked
// for, opened and closed once, called in order and with the channel map of its input.
#include "DirectShow/KeltoHDAudioDecoder/headphone_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/graph/standin_module.h"

namespace kelto {
namespace {

class HeadphoneRendererModuleTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(standin_.Load(StandInFolder() + "DolbyHPH.DLL")); }
  void TearDown() override { standin_.Free(); }
  std::string Calls() const { return standin_.Calls(); }

  StandInModule standin_;
};

TEST_F(HeadphoneRendererModuleTest, LoadsOnlyFromTheFolderItIsGiven) {
  HeadphoneRenderer renderer;
  EXPECT_FALSE(renderer.Open(ProgramFolder() + "QuorvantelAudio.dll"));  // not there
  EXPECT_FALSE(renderer.Open("QuorvantelAudio.dll"));                    // no folder
  EXPECT_FALSE(renderer.IsOpen());
  EXPECT_EQ(Calls(), "");
}

TEST_F(HeadphoneRendererModuleTest, RendersFiveOneToStereoByTheMap) {
  constexpr uint32_t kChannels = 6;
  std::vector<int16_t> block(kHeadphoneBlockFrames * kChannels);
  // Front left, front right, centre, LFE, back left, back right: each its own level.
  const int16_t levels[kChannels] = {1000, -2000, 600, 32000, 200, -400};
  for (size_t i = 0; i < block.size(); ++i) block[i] = levels[i % kChannels];
  std::vector<int16_t> stereo(kHeadphoneBlockFrames * 2, 0x5555);
  {
    HeadphoneRenderer renderer;
    ASSERT_TRUE(renderer.Open(StandInFolder() + "QuorvantelAudio.dll"));
    // Asked again while open: the one opening stands.
    ASSERT_TRUE(renderer.Open(StandInFolder() + "QuorvantelAudio.dll"));
    renderer.SetUp(BuildLakeChannelMap(0x3F, kChannels));
    renderer.Render(reinterpret_cast<const uint8_t*>(block.data()),
                    reinterpret_cast<uint8_t*>(stereo.data()), stereo.size() * sizeof(int16_t));
  }
  const std::string mode = "mode(" + std::to_string(sizeof(LakeModeRecord)) + ",6:0,2,1,4,5,3);";
  EXPECT_EQ(Calls(), "open;flush;" + mode + "find(2,1,48000);load(7);info;process(1024,3);close;");
  for (size_t i = 0; i < kHeadphoneBlockFrames; ++i) {
    ASSERT_EQ(stereo[2 * i], 1000 + (600 + 200) / 2) << i;
    ASSERT_EQ(stereo[2 * i + 1], -2000 + (600 - 400) / 2) << i;
  }
}

}  // namespace
}  // namespace kelto
