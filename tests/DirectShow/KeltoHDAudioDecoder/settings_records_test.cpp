// The persisted record and the settings stream against bytes written out by hand.
#include "DirectShow/KeltoHDAudioDecoder/settings_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kelto {
namespace {

using P = CodecProperty;

// The four bytes of SPDIFMode all differ, so a wrong byte order cannot pass unseen, and the flags
// mix true and false, so a record that sets or clears them all fails.
PersistedSettings Sample() {
  PersistedSettings s;
  s.FormatFailureMute = true;
  s.MuteOutput = false;
  s.UprateTo48K = true;
  s.LFEType = true;
  s.LFEMixType = false;
  s.UseSystemOutputSettings = true;
  s.DolbyAudioGain = 2.5;
  s.ChannelCap = 6;
  s.OutputSetting = 9;
  s.CompressionMode = 2;
  s.CurrentRoom = 3;
  s.VCDChannel = 1;
  s.HeadphoneMode = 3;
  s.SPDIFMode = 0x01020304;
  return s;
}

// Sample(), field by field; 2.5 is 0x4004000000000000.
constexpr uint8_t kSampleRecord[kPersistedRecordBytes] = {
    1, 0, 1, 1, 0, 1, 0,    0,                             // flags, two reserved bytes
    0, 0, 0, 0, 0, 0, 0x04, 0x40,                          // DolbyAudioGain
    6, 0, 0, 0, 9, 0, 0,    0,    2, 0, 0, 0, 3, 0, 0, 0,  // ChannelCap .. CurrentRoom
    1, 0, 0, 0, 3, 0, 0,    0,    4, 3, 2, 1,              // VCDChannel, HeadphoneMode, SPDIFMode
};

// SPDIFMode must come out as 4, 3, 2, 1 at offset 40, behind 8 bytes of flags, 8 of gain and six
// fields of 4 bytes. Both sides become vectors so that one comparison covers length and content.
TEST(PersistedRecordTest, EncodesFieldByFieldLittleEndian) {
  const PersistedRecord record = EncodePersistedRecord(Sample());
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()),
            std::vector<uint8_t>(std::begin(kSampleRecord), std::end(kSampleRecord)));
}

// Decoding starts from default settings, so a skipped field shows wherever Sample() departs from
// the default. The second gain is the first double above 0.001, and a trip through float would
// lose its last bit.
TEST(PersistedRecordTest, DecodesEveryFieldAndTheGainBitForBit) {
  EXPECT_EQ(DecodePersistedRecord(kSampleRecord, PersistedSettings{}), Sample());
  PersistedSettings odd = Sample();
  odd.DolbyAudioGain = std::nextafter(0.001, 1.0);
  EXPECT_EQ(DecodePersistedRecord(EncodePersistedRecord(odd), PersistedSettings{}), odd);
}

TEST(PersistedRecordTest, ReservedBytesAreIgnoredAndFlagsAreAnyNonZero) {
  PersistedRecord record;
  std::memcpy(record.data(), kSampleRecord, record.size());
  record[6] = 0xAA;
  record[7] = 0x55;
  record[0] = 7;
  EXPECT_EQ(DecodePersistedRecord(record, PersistedSettings{}), Sample());
}

// A record from elsewhere may hold what the filter cannot use: such a value keeps the current one.
TEST(PersistedRecordTest, UnusableValuesKeepTheCurrentOnes) {
  PersistedSettings current;
  current.OutputSetting = 5;
  current.DolbyAudioGain = 0.75;
  for (double gain :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    PersistedSettings stored = Sample();
    stored.DolbyAudioGain = gain;
    stored.OutputSetting = 13;
    // `current` is given to the decoder alone, so 0.75 and 5 can only come back because the
    // decoder falls back to it, field by field.
    const PersistedSettings read = DecodePersistedRecord(EncodePersistedRecord(stored), current);
    EXPECT_EQ(read.DolbyAudioGain, 0.75) << gain;
    EXPECT_EQ(read.OutputSetting, 5u);
    EXPECT_EQ(read.SPDIFMode, stored.SPDIFMode);  // the rest is taken
  }
  // 12 is taken where 13 was refused, which fixes the upper limit of OutputSetting exactly.
  PersistedSettings last = Sample();
  last.OutputSetting = 12;
  EXPECT_EQ(DecodePersistedRecord(EncodePersistedRecord(last), current).OutputSetting, 12u);
}

// Two bytes of version and 17 words make 2 + 4 * 17 = 70. Row 5 holds 0x100 * 5 + 1 = 0x0501,
// stored low byte first at offset 22, and row 16 begins at 2 + 4 * 16 = 66.
TEST(SettingsStreamTest, VersionThreeIsSeventyBytesInTableOrder) {
  std::array<uint32_t, kCodecSettingCount> values;
  for (size_t row = 0; row < values.size(); ++row) values[row] = 0x100 * row + 1;
  values[16] = 0xFFFFFFFF;
  const SettingsStream stream = EncodeSettingsStream(values);
  ASSERT_EQ(stream.size(), 70u);
  EXPECT_EQ(stream[0], 3);
  EXPECT_EQ(stream[1], 0);
  const uint8_t row5[] = {0x01, 0x05, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(stream.data() + 2 + 4 * 5, row5, 4), 0);
  const uint8_t last[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(stream.data() + 66, last, 4), 0);

  const DecodedSettingsStream decoded = DecodeSettingsStream(stream);
  EXPECT_TRUE(decoded.complete);
  ASSERT_EQ(decoded.values.size(), kCodecSettingCount);
  for (size_t row = 0; row < kCodecSettingCount; ++row) {
    // A row's number is also its property's enum value, so moving an enumerator without its row
    // fails here.
    EXPECT_EQ(decoded.values[row], std::make_pair(static_cast<P>(row), values[row]));
  }
}

// Word i holds 10 + i, so a decoded value tells which word it came from: 11 is the second. The
// version is stored low byte first.
std::vector<uint8_t> Stream(uint16_t version, size_t words) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)};
  for (size_t i = 0; i < words; ++i) bytes.insert(bytes.end(), {uint8_t(10 + i), 0, 0, 0});
  return bytes;
}

TEST(SettingsStreamTest, OlderVersionsFillTheirOwnLayouts) {
  struct Case {
    uint16_t version;
    size_t words;
    std::vector<std::pair<P, uint32_t>> expected_head;
    size_t expected_count;
  };
  const Case cases[] = {
      // Version 0 begins at OutputFormat.
      {0, 11, {{P::OutputFormat, 10}, {P::OutputSetting, 11}}, 11},
      {1, 15, {{P::LPCMOuputOptions, 10}, {P::MPEGOuputOptions, 11}}, 15},
      // Version 2's first word is read and left out.
      {2, 16, {{P::LPCMOuputOptions, 11}, {P::MPEGOuputOptions, 12}}, 15},
  };
  for (const Case& c : cases) {
    const DecodedSettingsStream decoded = DecodeSettingsStream(Stream(c.version, c.words));
    EXPECT_TRUE(decoded.complete) << c.version;
    // This one must stop the test, since the lines below index the first two values and the sixth
    // from the end.
    ASSERT_EQ(decoded.values.size(), c.expected_count) << c.version;
    EXPECT_EQ(decoded.values[0], c.expected_head[0]) << c.version;
    EXPECT_EQ(decoded.values[1], c.expected_head[1]) << c.version;
    // The three layouts start apart but end alike, so the tail is checked against the same
    // properties for each version.
    EXPECT_EQ(decoded.values.back().first, P::HeadphoneMode) << c.version;
    EXPECT_EQ(decoded.values[decoded.values.size() - 6].first, P::FixedOneSetting) << c.version;
  }
}

TEST(SettingsStreamTest, ShortAndUnknownStreams) {
  // Neither stream holds the whole two-byte version, so both count as cut short, unlike the
  // unknown version below.
  EXPECT_FALSE(DecodeSettingsStream(std::vector<uint8_t>{}).complete);
  EXPECT_FALSE(DecodeSettingsStream(std::vector<uint8_t>{3}).complete);
  // A later version: nothing after the version is read, and that is no error.
  const DecodedSettingsStream later = DecodeSettingsStream(Stream(4, 17));
  EXPECT_TRUE(later.complete);
  // Seventeen words would fill a version 3 stream, so it is the version number and not the length
  // that leaves the list empty.
  EXPECT_TRUE(later.values.empty());
  // Cut after ten values, with two bytes of the eleventh: the ten are there, the stream is short.
  std::vector<uint8_t> cut = Stream(3, 11);
  cut.resize(cut.size() - 2);
  const DecodedSettingsStream decoded = DecodeSettingsStream(cut);
  EXPECT_FALSE(decoded.complete);
  ASSERT_EQ(decoded.values.size(), 10u);
  EXPECT_EQ(decoded.values[9].first, P::UseSystemOutputSettings);
}

}  // namespace
}  // namespace kelto
