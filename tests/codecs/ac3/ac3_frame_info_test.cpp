/*
 * Feeds hand-built AC-3 and E-AC-3 headers to ParseAc3FrameHeader and checks the frame length it
 * returns against the record it fills. Each test sets only the header fields it needs, and the
 * builders in ac3_test_frames.h pack them into 32 bytes. Expected values are written out as
 * literals, so a change in the parser's tables shows up here. The last test covers FindAc3Sync,
 * which needs only a few raw bytes.
 */
#include "codecs/ac3/ac3_frame_info.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/codecs/ac3/ac3_test_frames.h"

namespace kelto {
namespace {

using namespace kelto::testing;

// The record comes back even when the header is refused; only a length of 0 tells the two apart,
// so pass `length` where that matters.
AC3FrameInfo Parse(const std::vector<uint8_t>& bytes, uint32_t* length = nullptr) {
  AC3FrameInfo info;
  const uint32_t n = ParseAc3FrameHeader(bytes, &info);
  if (length) *length = n;
  return info;
}

std::vector<uint8_t> Prefix(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

std::vector<uint8_t> Swapped(std::vector<uint8_t> bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

TEST(Ac3FrameHeader, Ac3SizesAndRatesFollowTheFrameSizeTable) {
  struct Case {
    uint32_t fscod, frmsizecod, bytes, rate, kbps;
  };
  // A frame holds 1536 samples: 640 kbps at 48000 Hz gives 640000 * 1536 / 48000 / 8 = 2560 bytes.
  // At 44100 Hz the division leaves a remainder, and the low bit of frmsizecod adds one 16-bit
  // word: codes 8 and 9 are both 64 kbps, but 278 and 280 bytes.
  for (auto c :
       {Case{0, 36, 2560, 48000, 640}, Case{0, 0, 128, 48000, 32}, Case{1, 0, 138, 44100, 32},
        Case{2, 0, 192, 32000, 32}, Case{1, 8, 278, 44100, 64}, Case{1, 9, 280, 44100, 64},
        Case{1, 37, 2788, 44100, 640}, Case{2, 37, 3840, 32000, 640}}) {
    uint32_t length = 0;
    const AC3FrameInfo info =
        Parse(Ac3Header({.fscod = c.fscod, .frmsizecod = c.frmsizecod}), &length);
    EXPECT_EQ(length, c.bytes) << c.fscod << "/" << c.frmsizecod;
    EXPECT_EQ(info.frameBytes, c.bytes);
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.bitRate, c.kbps * 1000);
    EXPECT_EQ(info.samplesPerFrame, 1536u);
    EXPECT_EQ(info.bitsPerSample, 16u);
    EXPECT_EQ(info.isEac3, 0);
  }
}

TEST(Ac3FrameHeader, LayoutsComeFromTheCodingModeWithoutTheLfe) {
  struct Case {
    uint32_t acmod, channels, mask;
  };
  // Dual mono (acmod 0) reports the same two speakers as stereo. A single surround is the back
  // centre, 0x100, while a pair is 0x30.
  for (auto c : {Case{0, 2, 0x3}, Case{1, 1, 0x4}, Case{2, 2, 0x3}, Case{3, 3, 0x7},
                 Case{4, 3, 0x103}, Case{5, 4, 0x107}, Case{6, 4, 0x33}, Case{7, 5, 0x37}}) {
    for (uint32_t lfeon : {0u, 1u}) {
      const std::vector<uint8_t> header = Ac3Header({.acmod = c.acmod, .lfeon = lfeon});
      const AC3FrameInfo info = Parse(header);
      EXPECT_EQ(info.channels, c.channels) << c.acmod;
      EXPECT_EQ(info.channelMask, c.mask) << c.acmod;
      EXPECT_EQ(info.lfeon, lfeon);
      // Either byte order gives the same record.
      const AC3FrameInfo swapped = Parse(Swapped(header));
      EXPECT_EQ(info, swapped) << c.acmod;
    }
  }
}

TEST(Ac3FrameHeader, SurroundExIsSignalledOnlyWithSurroundChannels) {
  EXPECT_EQ(Parse(Ac3Header({.bsid = 6, .acmod = 7, .dsurexmod = 2})).surroundEX, 1);
  EXPECT_EQ(Parse(Ac3Header({.bsid = 6, .acmod = 2, .dsurexmod = 2})).surroundEX, 0);
  EXPECT_EQ(Parse(Ac3Header({.bsid = 6, .acmod = 7, .dsurexmod = 1})).surroundEX, 0);
  EXPECT_EQ(Parse(Ac3Header({.bsid = 6, .acmod = 7})).surroundEX, 0);
}

TEST(Ac3FrameHeader, Eac3BlocksRatesAndChannelMaps) {
  struct Case {
    Eac3Fields fields;
    uint32_t samples, rate, mask;
  };
  // With fscod 3 the blockcode bits select a reduced rate instead, so blockcode 1 means 22050 Hz
  // and the full 1536 samples. A channel map replaces the acmod layout and brings its own LFE bit:
  // 0x0201 gives 0x608.
  for (const auto& c : {
           Case{{.blockcode = 1}, 512, 48000, 0x37},
           Case{{.blockcode = 0, .acmod = 2}, 256, 48000, 0x3},
           Case{{.fscod = 3, .blockcode = 1}, 1536, 22050, 0x37},
           Case{{.fscod = 2, .blockcode = 2}, 768, 32000, 0x37},
           Case{{.strmtyp = 1, .acmod = 2, .chanmap = 0x0201}, 1536, 48000, 0x608},
           Case{{.strmtyp = 1, .acmod = 2}, 1536, 48000, 0x3},
       }) {
    uint32_t length = 0;
    const AC3FrameInfo info = Parse(Eac3Header(c.fields), &length);
    // The default frmsiz of 511 counts 16-bit words less one: (511 + 1) * 2 = 1024.
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(info.isEac3, 1);
    EXPECT_EQ(info.samplesPerFrame, c.samples);
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.channelMask, c.mask);
    EXPECT_EQ(info.bitsPerSample, 24u);
    EXPECT_EQ(info.bitRate, 256000u);
  }
  const AC3FrameInfo dependent = Parse(Eac3Header({.strmtyp = 1, .substreamid = 0}));
  // Either a dependent stream type or a nonzero substream id is enough.
  EXPECT_TRUE(dependent.IsSubstream());
  EXPECT_TRUE(Parse(Eac3Header({.substreamid = 2})).IsSubstream());
  EXPECT_FALSE(Parse(Eac3Header({.strmtyp = 2})).IsSubstream());
}

TEST(Ac3FrameHeader, RefusesWhatIsNoFrame) {
  std::vector<uint8_t> bsid17 = Eac3Header({});
  // bsid is the top five bits of byte 5; the mask keeps the three bits of the next field.
  bsid17[5] = static_cast<uint8_t>((bsid17[5] & 7) | 17 << 3);
  std::vector<uint8_t> bad_sync = Ac3Header({});
  bad_sync[1] = 0x78;
  // The 8-byte dual mono prefix ends at bit 64, one bit short of the second programme's five-bit
  // level, which starts at bit 60.
  const std::vector<std::vector<uint8_t>> refused = {
      bsid17,
      bad_sync,
      Ac3Header({.fscod = 3}),
      Ac3Header({.frmsizecod = 38}),
      Eac3Header({.fscod = 3, .blockcode = 3}),  // a reserved reduced rate: no rate at all
      Prefix(Ac3Header({}), 5),
      // Dual mono cut off within its second programme's fields.
      Prefix(Ac3Header({.acmod = 0}), 8),
  };
  for (const auto& bytes : refused) {
    AC3FrameInfo info;
    // A copy of exactly the bytes given, so that a read past them shows under the sanitizers.
    const std::vector<uint8_t> exact(bytes);  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(ParseAc3FrameHeader(exact, &info), 0u) << exact.size();
  }
  // bsid 9 still reads as AC-3, 10 as E-AC-3.
  EXPECT_EQ(Parse(Ac3Header({.bsid = 9})).isEac3, 0);
  std::vector<uint8_t> bsid10 = Eac3Header({});
  bsid10[5] = static_cast<uint8_t>((bsid10[5] & 7) | 10 << 3);
  EXPECT_EQ(Parse(bsid10).isEac3, 1);
}

TEST(Ac3FrameHeader, SyncIsFoundInEitherByteOrder) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t offset;
  };
  // When nothing is found the offset equals the size, as in the 3 and the empty case. In 77 77 0B
  // 77 the swapped pair at 1 wins over the plain one at 2.
  for (const auto& c :
       {Case{{0x00, 0x0B, 0x77}, 1}, Case{{0x00, 0x77, 0x0B}, 1},
        Case{{0x0B, 0x00, 0x0B}, 2},  // a last 0B may begin a frame
        Case{{0x0B, 0x00, 0x01}, 3}, Case{{0x77, 0x77, 0x0B, 0x77}, 1}, Case{{}, 0}}) {
    EXPECT_EQ(FindAc3Sync(c.bytes), c.offset);
  }
}

}  // namespace
}  // namespace kelto
