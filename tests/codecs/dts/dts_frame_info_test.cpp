/*
 * Checks ParseDtsFrame on frames built field by field, and FindNearestDtsAmode on speaker masks.
 * The parser's result carries three meanings that the tests rely on: a positive value is the
 * length of the whole frame with its extensions, 0 asks for more data, and -1 means that no frame
 * starts here. The info record is filled alongside and is checked after a successful parse.
 */
#include "codecs/dts/dts_frame_info.h"

#include <gtest/gtest.h>

#include "tests/codecs/dts/dts_test_frames.h"

namespace kelto {
namespace {

using namespace kelto::testing;

// Clears `info` first, so that a value left by an earlier parse cannot satisfy a later check.
int32_t Parse(const std::vector<uint8_t>& bytes, DTSFrameInfo& info) {
  info = {};
  return ParseDtsFrame(bytes, &info);
}

TEST(DtsFrameHeader, CoreFieldsFollowTheTables) {
  DTSFrameInfo info;
  ASSERT_EQ(Parse(DtsCore({}), info), 2012);
  EXPECT_EQ(info.coreBytes, 2012u);
  EXPECT_EQ(info.samplesPerFrame, 512u);
  // The LFE is in neither the count nor the mask, which lacks 0x8; it shows only in `lfeFactor`.
  EXPECT_EQ(info.channels, 5u);
  EXPECT_EQ(info.channelMask, 0x37u);
  EXPECT_EQ(info.lfeFactor, 128u);
  EXPECT_EQ(info.sampleRate, 48000u);
  EXPECT_EQ(info.bitRate, 768000u);
  EXPECT_EQ(info.bitsPerSample, 16u);
  EXPECT_EQ(info.hasExtension, 0);

  struct Case {
    DtsCoreFields fields;
    uint32_t rate, samples, bits, channels, mask;
  };
  // Each case changes a few fields from the default core. `nblks` is one less than the number of
  // 32-sample blocks: 7 gives 8 * 32 = 256 samples. The case with `ext_audio_id` 2 doubles both
  // rate and samples, so the frame keeps its duration. With `sfreq` 0 the rate is reported as 0,
  // yet the frame still parses and has a length.
  for (const auto& c :
       {Case{{.sfreq = 6}, 11025, 512, 16, 5, 0x37},
        Case{{.nblks = 7, .amode = 2, .pcmr = 5}, 48000, 256, 24, 2, 0x3},
        Case{{.amode = 12, .sfreq = 8}, 44100, 512, 16, 6, 0x137},
        Case{{.amode = 9, .ext_audio_id = 2, .ext_audio = 1}, 96000, 1024, 16, 5, 0x37},
        Case{{.amode = 0, .sfreq = 0}, 0, 512, 16, 1, 0x4}}) {
    ASSERT_GT(Parse(DtsCore(c.fields), info), 0);
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.samplesPerFrame, c.samples);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.channelMask, c.mask);
  }
}

TEST(DtsFrameHeader, ChannelExtensionAddsItsSpeakers) {
  DTSFrameInfo info;
  ASSERT_EQ(Parse(DtsCore({.ext_audio_id = 0, .ext_audio = 1, .xch_channels = 1}), info), 2012);
  EXPECT_EQ(info.channels, 6u);
  // The extra channel is the back centre: 0x37 | 0x100. Two extra channels become the side pair
  // instead, 0x37 | 0x600 = 0x637.
  EXPECT_EQ(info.channelMask, 0x137u);
  EXPECT_EQ(info.xchChannels, 1u);
  ASSERT_GT(Parse(DtsCore({.ext_audio_id = 0, .ext_audio = 1, .xch_channels = 2}), info), 0);
  EXPECT_EQ(info.channelMask, 0x637u);

  // A sync word whose block would run past the core is passed over; the real one below it counts.
  std::vector<uint8_t> decoy = DtsCore({.ext_audio_id = 0, .ext_audio = 1, .xch_channels = 1});
  const uint8_t fake[] = {0x5A, 0x5A, 0x5A, 0x5A, 0xFF, 0xC0};
  // The decoy starts 8 bytes before the end of the core, behind the real block, so a search that
  // settled for the last sync word would stop at the wrong one.
  std::copy(std::begin(fake), std::end(fake), decoy.end() - 8);
  ASSERT_GT(Parse(decoy, info), 0);
  EXPECT_EQ(info.xchChannels, 1u);
  // Without an XCh block, the announced layout stays the core's.
  ASSERT_GT(Parse(DtsCore({.ext_audio_id = 0, .ext_audio = 1}), info), 0);
  EXPECT_EQ(info.channels, 5u);
}

TEST(DtsFrameHeader, ExtensionSubstreamsJoinTheFrame) {
  const std::vector<uint8_t> core = DtsCore({});
  DTSFrameInfo info;
  const std::vector<uint8_t> hd = DtsFrame(core, {DtsExtension({})});
  // 2012 bytes of core and 4000 of extension. The extension's 24 bits replace the core's 16 in
  // `bitsPerSample`, while its rate and frame length go to fields of their own.
  ASSERT_EQ(Parse(hd, info), 6012);
  EXPECT_EQ(info.extBytes, 4000u);
  EXPECT_EQ(info.extSampleRate, 96000u);
  EXPECT_EQ(info.extSamplesPerFrame, 1024u);
  EXPECT_EQ(info.bitsPerSample, 24u);
  EXPECT_EQ(info.hasExtension, 1);
  EXPECT_EQ(info.extCount, 1u);

  // An odd core length is padded to four bytes before the extension.
  const std::vector<uint8_t> odd = DtsFrame(DtsCore({.fsize = 2012}), {DtsExtension({})});
  // An `fsize` of 2012 means 2013 bytes. One byte of padding puts the extension at offset 2014,
  // and `coreBytes` includes that byte.
  EXPECT_EQ(Parse(odd, info), 2013 + 1 + 4000);
  EXPECT_EQ(info.coreBytes, 2014u);

  // 88.2 kHz over a 44.1 kHz core.
  ASSERT_GT(Parse(DtsFrame(DtsCore({.sfreq = 8}), {DtsExtension({.rate_code = 7})}), info), 0);
  EXPECT_EQ(info.extSampleRate, 88200u);
  // The extension runs at twice the core's rate, so its frame has twice the core's 512 samples.
  EXPECT_EQ(info.extSamplesPerFrame, 1024u);

  // Two substreams.
  EXPECT_EQ(Parse(DtsFrame(core, {DtsExtension({}), DtsExtension({.bytes = 1000})}), info), 7012);
  EXPECT_EQ(info.extCount, 2u);
}

TEST(DtsFrameHeader, DataThatEndsInsideAHeaderAsksForMore) {
  const std::vector<uint8_t> hd = DtsFrame(DtsCore({}), {DtsExtension({})});
  DTSFrameInfo info;
  // One to three bytes behind the frame are too few to tell whether another extension follows, so
  // the length stays open. With nothing behind it, the same frame parses as whole.
  for (size_t extra : {1, 2, 3}) {
    std::vector<uint8_t> cut = hd;
    cut.resize(hd.size() + extra, 0x7F);
    EXPECT_EQ(Parse(cut, info), 0) << extra;
  }
  std::vector<uint8_t> next = hd;
  const uint8_t sync[] = {0x7F, 0xFE, 0x80, 0x01};
  // Four bytes settle it: they are a core sync word, so the frame ends at 6012 and the new bytes
  // are not counted.
  next.insert(next.end(), std::begin(sync), std::end(sync));
  EXPECT_EQ(Parse(next, info), 6012);
  EXPECT_EQ(Parse(std::vector<uint8_t>(hd.begin(), hd.begin() + 10), info), 0);
  std::vector<uint8_t> wrong = hd;
  // One wrong byte in the sync word gives -1 and not 0, since more data could not turn it into a
  // frame.
  wrong[0] = 0x7E;
  EXPECT_EQ(Parse(wrong, info), -1);
}

TEST(DtsFrameHeader, NearestArrangementForAMask) {
  struct Case {
    uint32_t mask;
    int32_t previous, amode;
  };
  // -1 stands for no previous arrangement. A previous one is kept when it fits the mask as well:
  // 0x3 stays at 4 after 4, but becomes 2 after 9 or after none. Speakers without a counterpart
  // are ignored, so 0x3F with its LFE and 0x77 with its extra front speaker both give 9.
  for (auto c : {Case{0x3F, -1, 9}, Case{0x63F, -1, 14}, Case{0x3, 4, 4}, Case{0x3, -1, 2},
                 Case{0x77, -1, 9}, Case{0x4, -1, 0}, Case{0x13F, -1, 12}, Case{0x3, 9, 2}}) {
    EXPECT_EQ(FindNearestDtsAmode(c.mask, c.previous), c.amode) << std::hex << c.mask;
  }
}

}  // namespace
}  // namespace kelto
