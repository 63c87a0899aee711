// The framing of TrueHD and MLP streams: the header parse, the search for major syncs, and the
// assembler on real streams however they are cut.
#include <gtest/gtest.h>

#include <span>

#include "codecs/truehd/thd_au_assembler.h"
#include "codecs/truehd/thd_header.h"
#include "tests/codecs/truehd/thd_fixtures.h"
#include "tests/codecs/truehd/thd_test_stream.h"
#include "tests/stream/au_check.h"

namespace kelto::testing {
namespace {

// The smallest unit that carries `sync`: two payload bits padded to a 16-bit word. That is enough
// here, because these tests read headers and framing and decode no audio.
std::vector<uint8_t> AUWithSync(const TestMajorSync& sync) {
  BitWriter w;
  w.Bit(false);
  w.Bit(true);
  w.AlignTo16();
  return MakeTrueHdAU(w, sync);
}

// Each case writes a format word and a substream byte into a unit and expects the parser to give
// back the properties that follow from them. The top four bits of the format word choose the rate,
// and the samples per unit double with the code: 40, 80, 160, then 320 for code 3, even though
// that code has no rate and reports 0.
TEST(ThdHeader, MajorSyncGivesRateSamplesChannelsAndMask) {
  struct Case {
    uint32_t formatInfo;
    uint8_t substreamInfo;
    uint32_t rate, samples, channels, mask;
  };
  // With this bit set the mask comes from the assignment bits. Only the 7.1 pair of cases shows
  // the difference: 0xFF without it, 0x63F with it.
  const uint32_t typed = 1u << 27;
  for (const Case& c : {
           // In the assignment one bit can stand for a pair of speakers. The low four bits give
           // the six channels of 0x3F, and bit 10 adds the two of 0x600, so five set bits make
           // eight channels.
           Case{0x00000000, 0x14, 48000, 40, 2, 0x3}, Case{0x10000000, 0x14, 96000, 80, 2, 0x3},
           Case{0x20000000, 0x14, 192000, 160, 2, 0x3}, Case{0x80000000, 0x14, 44100, 40, 2, 0x3},
           Case{0x30000000, 0x14, 0, 320, 2, 0x3},                   // no rate of that code
           Case{0x00000000, 0x28, 48000, 40, 6, 0x3F},               // 5.1, untyped
           Case{typed | 0b01111u << 15, 0x28, 48000, 40, 6, 0x3F},   // 5.1 by assignment
           Case{0x00000000, 0x24, 48000, 40, 8, 0xFF},               // 7.1, untyped
           Case{typed | 0b10000001111u, 0x24, 48000, 40, 8, 0x63F},  // 7.1 by assignment
           Case{0x00000000, 0xC8, 48000, 40, 8, 0xFF},  // with an object substream (bit 7)
       }) {
    TestMajorSync sync;
    sync.formatInfo = c.formatInfo;
    sync.substreamInfo = c.substreamInfo;
    const auto au = AUWithSync(sync);
    ThdHeaderInfo info;
    EXPECT_EQ(ParseThdAccessUnitHeader(au.data(), uint32_t(au.size()), info), int32_t(au.size()));
    EXPECT_TRUE(info.hasMajorSync);
    EXPECT_EQ(info.sampleRate, c.rate) << std::hex << c.formatInfo;
    EXPECT_EQ(info.samplesPerAU, c.samples) << std::hex << c.formatInfo;
    EXPECT_EQ(info.channels, c.channels) << std::hex << c.formatInfo;
    EXPECT_EQ(info.channelMask, c.mask) << std::hex << c.formatInfo;
    EXPECT_EQ(info.bitsPerSample, 24u);
  }
}

// The parser has three kinds of answer, and the assembler depends on telling them apart: a
// positive length in bytes, 0 when more bytes are needed to decide, and -1 when no further bytes
// could make this a unit.
TEST(ThdHeader, RefusesWrongSignaturesAndOverlongUnitsAndWaitsForShortOnes) {
  TestMajorSync wrong;
  wrong.signature = 0xB753;
  auto au = AUWithSync(wrong);
  ThdHeaderInfo info;
  EXPECT_EQ(ParseThdAccessUnitHeader(au.data(), uint32_t(au.size()), info), -1);

  au = AUWithSync({});
  for (uint32_t words : {2000u, 2001u}) {
    // The length is the low 12 bits of the first two bytes, counted in 16-bit words, so the upper
    // four bits are kept. 2000 is 0x7D0: 7 goes into the low half of the first byte and 0xD0 into
    // the second, and the answer is 4000 bytes although the buffer holds far fewer.
    au[0] = static_cast<uint8_t>((au[0] & 0xF0) | words >> 8);
    au[1] = static_cast<uint8_t>(words);
    EXPECT_EQ(ParseThdAccessUnitHeader(au.data(), uint32_t(au.size()), info),
              words == 2000 ? 4000 : -1);
  }

  // Lengths outside 3..2000 words, or short of the major sync that the unit carries, can never
  // make a unit.
  for (uint32_t words : {0u, 1u, 2u, 10u}) {
    au[0] = static_cast<uint8_t>((au[0] & 0xF0) | words >> 8);
    au[1] = static_cast<uint8_t>(words);
    EXPECT_EQ(ParseThdAccessUnitHeader(au.data(), uint32_t(au.size()), info), -1) << words;
    // Six bytes end in the middle of the format sync. Below 3 words the length alone settles the
    // matter, but 10 words could still suit a unit without a major sync, so the answer there is 0
    // until the sync is seen.
    EXPECT_EQ(ParseThdAccessUnitHeader(au.data(), 6, info), words < 3 ? -1 : 0) << words;
  }

  // The 16 bits of an extra channel meaning come before the CRC: without them, wait.
  TestMajorSync extra;
  extra.extraChannelMeaning = true;
  au = AUWithSync(extra);
  // 4 bytes of unit header, 28 of major sync with its CRC, and 2 of extra channel meaning: 34.
  // With 32 bytes the CRC is still outside, and with 34 the unit's full length is known before its
  // payload arrives.
  const uint32_t through_crc = 4 + 28 + 2;
  EXPECT_EQ(ParseThdAccessUnitHeader(au.data(), through_crc - 2, info), 0);
  EXPECT_EQ(ParseThdAccessUnitHeader(au.data(), through_crc, info), int32_t(au.size()));
  EXPECT_EQ(ParseThdAccessUnitHeader(au.data(), 5, info), 0);
}

// The search moves the caller's pointer and length together. On success they describe the data
// from the start of the unit, which is 4 bytes before the sync word itself; on failure they are
// left at the end with nothing remaining.
TEST(ThdHeader, SearchStopsAtMajorSyncsAndDropsATailTooShortForOne) {
  const auto au = AUWithSync({});
  // The first three bytes match the start of a sync word and the fourth does not, so a search that
  // settles for a partial match would stop too early.
  std::vector<uint8_t> bytes = {0xF8, 0x72, 0x6F, 0x00, 0x11};
  bytes.insert(bytes.end(), au.begin(), au.end());
  const uint8_t* data = bytes.data();
  uint32_t length = uint32_t(bytes.size());
  ASSERT_TRUE(FindThdMajorSync(data, length));
  EXPECT_EQ(data, bytes.data() + 5);
  EXPECT_EQ(length, au.size());

  std::vector<uint8_t> tail(20, 0x11);
  tail[12] = 0xF8;  // 8 bytes before the end
  data = tail.data();
  length = uint32_t(tail.size());
  EXPECT_FALSE(FindThdMajorSync(data, length));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(data, tail.data() + tail.size());
}

const char* const kFramedStreams[] = {
    "truehd/truehdd_stereo_48k.thd", "truehd/truehdd_8ch_192k.thd", "truehd/androidx_71_48k.thd",
    "mlp/truehdd_6ch_1substream.mlp", "mlp/truehdd_6ch_2substreams.mlp"};

TEST(ThdAssembler, RealStreamsGiveTheSameUnitsHoweverCut) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  for (const char* name : kFramedStreams) {
    SCOPED_TRACE(name);
    const auto stream = ReadFile(*folder + "/" + name);
    ASSERT_FALSE(stream.empty());
    ExpectSameAUsHoweverCut([] { return std::make_unique<DolbyTHDAUAssembler>(); }, stream);
    // Every byte of the stream is in its units, each announcing the stream's format.
    DolbyTHDAUAssembler assembler;
    // Comparing the sum with the stream's size catches bytes that are dropped as well as bytes
    // handed out twice.
    size_t bytes = 0;
    const auto aus = CollectAUs(assembler, stream, {});
    for (const auto& au : aus) bytes += au.bytes.size();
    EXPECT_EQ(bytes, stream.size());
    ASSERT_FALSE(aus.empty());
    EXPECT_TRUE(aus.front().mediaTypeChanged);
    EXPECT_EQ(aus.front().format.bitsPerSample, 24u);
  }
}

// An access unit header whose length cannot hold it: the scan passes it by at once and finds the
// next major sync.
TEST(ThdAssembler, PassesAUnitThatCanNeverBeWhole) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const auto aus = FrameAccessUnits(ReadFile(*folder + "/truehd/truehdd_stereo_48k.thd"));
  // Starting at 1 leaves at least one whole unit in front of the impossible header.
  size_t sync = 1;
  while (sync < aus.size() && !(aus[sync][4] == 0xF8 && aus[sync][5] == 0x72)) ++sync;
  ASSERT_LT(sync + 1, aus.size());
  const std::span all(aus);
  for (uint8_t words : {0, 1, 2}) {
    SCOPED_TRACE(int{words});
    // The length field takes only the low half of 0x10, which is 0, so the second byte alone gives
    // lengths of 0, 1 and 2 words, all below the smallest of 3.
    const uint8_t impossible[] = {0x10, words, 0x12, 0x34};
    ExpectImpossibleHeaderPassed([] { return std::make_unique<DolbyTHDAUAssembler>(); },
                                 all.first(sync), impossible, all.subspan(sync),
                                 2 * kThdMaxAuBytes);
  }
}

// The three format words stand for 48, 192 and 96 kHz, so the valid frames mixed with the garbage
// announce units of 40, 160 and 80 samples. The run is limited to 4 MiB.
TEST(ThdAssembler, GarbageStaysBounded) {
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t info : {0x00000000u, 0x20000000u, 0x10000000u}) {
    TestMajorSync sync;
    sync.formatInfo = info;
    frames.push_back(AUWithSync(sync));
  }
  GarbageLimits limits;
  limits.totalBytes = size_t{4} << 20;
  ExpectBoundedOnGarbage([] { return std::make_unique<DolbyTHDAUAssembler>(); }, frames, limits);
}

TEST(ThdAssembler, FlushForgetsTheFormat) {
  const auto au = AUWithSync({});
  DolbyTHDAUAssembler assembler;
  std::vector<uint8_t> two = au;
  two.insert(two.end(), au.begin(), au.end());
  CollectAUs(assembler, two, {});
  // Checked before the flush as well, so that the zeros afterwards can only come from Flush and
  // not from a format that was never found.
  EXPECT_EQ(assembler.HeaderInfo().sampleRate, 48000u);
  assembler.Flush(0);
  EXPECT_EQ(assembler.HeaderInfo().sampleRate, 0u);
  EXPECT_EQ(assembler.HeaderInfo().channels, 0u);
}

}  // namespace
}  // namespace kelto::testing
