// The property table: identifiers as hosts know them, and the value lists that depend on the
// system and the input.
#include "DirectShow/KeltoHDAudioDecoder/codec_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace kelto {
namespace {

using P = CodecProperty;

// Looks at both ends of the settings table, then finds properties by identifier and by name.
TEST(CodecPropertiesTest, TableRowsAndIdentifiers) {
  const auto table = CodecSettingTable();
  ASSERT_EQ(table.size(), 17u);
  // The registry names keep their historic spelling.
  EXPECT_STREQ(table[0].name, "LPCMOuputOptions");
  EXPECT_STREQ(table[16].name, "MaxBitsPerSample");
  // {1AA9AB81-84E1-4E32-BD8C-FD17A00B78A3}
  const GUID output_setting = {
      0x1AA9AB81, 0x84E1, 0x4E32, {0xBD, 0x8C, 0xFD, 0x17, 0xA0, 0x0B, 0x78, 0xA3}};
  const CodecPropertyInfo* found = FindCodecProperty(output_setting);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, P::OutputSetting);
  // Comparing addresses shows that the lookup gives the table's own row and not an equal copy.
  EXPECT_EQ(FindCodecProperty("DVS"), &Info(P::DVS));
  EXPECT_EQ(FindCodecProperty("Nothing"), nullptr);
  // Every identifier and name is its own.
  std::set<std::string> names, guids;
  // A set drops duplicates, so a repeated name or identifier would leave it smaller than the
  // table.
  for (const CodecPropertyInfo& p : CodecProperties()) {
    names.insert(p.name);
    // The identifier's raw bytes serve as the key; the explicit size keeps zero bytes from ending
    // the string early.
    guids.insert(std::string(reinterpret_cast<const char*>(&p.guid), sizeof(GUID)));
  }
  EXPECT_EQ(names.size(), CodecProperties().size());
  EXPECT_EQ(guids.size(), CodecProperties().size());
}

// Both ends are included: Range(0, 3) is 0, 1, 2, 3.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  for (uint32_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// Each row gives a speaker configuration and an input channel count, where nullopt stands for an
// unknown count. Whole vectors are compared, so the order of the values counts too, as in the 3,
// 1, 2 of HeadphoneMode. That list shrinks as the input gains channels, and an unknown count gives
// the same list as eight. A speaker configuration of 9 gives an empty list.
TEST(CodecPropertiesTest, ValueListsByInputAndSpeakers) {
  struct Case {
    P property;
    uint32_t speakers;
    std::optional<uint32_t> channels;
    std::vector<uint32_t> expected;
  };
  auto with = [](std::vector<uint32_t> v, uint32_t extra) {
    v.push_back(extra);
    return v;
  };
  const Case cases[] = {
      {P::DTSOuputOptions, 4, 2, Range(0, 12)},
      {P::AC3OuputOptions, 4, 2, Range(0, 9)},
      {P::SpeakerOutputSetting, 8, 2, Range(0, 11)},            // 7.1 with side surrounds
      {P::SpeakerOutputSetting, 7, 2, with(Range(0, 10), 12)},  // 7.1 with front centres
      {P::SpeakerOutputSetting, 6, 2, Range(0, 9)},
      {P::SpeakerOutputSetting, 3, 2, Range(0, 6)},
      {P::SpeakerOutputSetting, 1, 2, Range(0, 3)},
      {P::SpeakerOutputSetting, 9, 2, {}},
      {P::HeadphoneMode, 4, 2, {3, 1, 2}},
      {P::HeadphoneMode, 4, 6, {3, 1}},
      {P::HeadphoneMode, 4, 8, {3}},
      {P::HeadphoneMode, 4, std::nullopt, {3}},
      {P::LFEType, 4, 4, {0}},
      {P::LFEType, 4, 6, {0, 1}},
      {P::LFEType, 4, 3, {0, 1}},
      {P::LFEType, 4, std::nullopt, {0}},
      {P::SPDIFMode, 4, 2, {1, 8, 15}},
      {P::CompressionMode, 4, 2, {1, 2, 3}},
      {P::MuteOutput, 4, 2, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntegerValueList(Info(c.property), {c.speakers, c.channels}), c.expected)
        << Info(c.property).name << " speakers " << c.speakers;
  }
}

// Each multichannel configuration can play the setting it is mapped to.
TEST(CodecPropertiesTest, SpeakerListsHoldTheirOwnSetting) {
  // Indexed by speaker configuration, 0 to 8. Configuration 7 maps to 12, which its list holds
  // although it leaves out 11.
  const uint32_t mapped[] = {1, 3, 0, 5, 0, 6, 9, 12, 11};
  for (uint32_t config = 0; config < 9; ++config) {
    const auto list = IntegerValueList(Info(P::SpeakerOutputSetting), {config, std::nullopt});
    EXPECT_NE(std::find(list.begin(), list.end(), mapped[config]), list.end()) << config;
  }
}

TEST(CodecPropertiesTest, PrioritySortIsStableAndAscending) {
  // The repeated 3 shows that sorting keeps duplicates.
  std::vector<uint32_t> values = {12, 3, 0, 3, 7};
  SortByOutputSettingPriority(values);
  EXPECT_EQ(values, (std::vector<uint32_t>{0, 3, 3, 7, 12}));
}

}  // namespace
}  // namespace kelto
