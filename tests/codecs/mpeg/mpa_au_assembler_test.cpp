#include "codecs/mpeg/mpa_au_assembler.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "tests/codecs/mpeg/mpeg_test_support.h"
#include "tests/stream/au_check.h"

namespace kelto {
namespace {

using testing::ReadFile;
using testing::StreamsFolder;

std::vector<uint8_t> Frame(std::array<uint8_t, 4> header, size_t bytes, uint8_t fill = 0x55) {
  std::vector<uint8_t> frame(bytes, fill);
  std::copy(header.begin(), header.end(), frame.begin());
  return frame;
}

// The frame lengths of ISO/IEC 11172-3 clause 2.4.3.1 and ISO/IEC 13818-3, with the padding slot.
TEST(MPAAUAssembler, ReadsTheHeader) {
  struct Case {
    std::array<uint8_t, 4> header;
    size_t bytes;
    uint32_t rate, channels, samples, mask;
  };
  for (const Case c : {
           Case{{0xFF, 0xFD, 0x84, 0x04}, 384, 48000, 2, 1152, 0x3},  // Layer II, 128 kbit/s
           Case{{0xFF, 0xFD, 0x86, 0x04}, 385, 48000, 2, 1152, 0x3},  // padded
           Case{{0xFF, 0xFD, 0x80, 0x04}, 417, 44100, 2, 1152, 0x3},
           Case{{0xFF, 0xFD, 0x90, 0x04}, 522, 44100, 2, 1152, 0x3},  // 160 kbit/s
           Case{{0xFF, 0xFD, 0x18, 0xC0}, 144, 32000, 1, 1152, 0x4},  // single channel, 32 kbit/s
           Case{
               {0xFF, 0xFF, 0x1A, 0xC4}, 52, 32000, 1, 384, 0x4},  // Layer I, padded by a slot of 4
           Case{{0xFF, 0xFB, 0x90, 0x64}, 417, 44100, 2, 1152, 0x3},  // Layer III, 128 kbit/s
           Case{{0xFF, 0xF5, 0xC4, 0x00}, 768, 24000, 2, 1152, 0x3},  // MPEG-2 Layer II
           Case{
               {0xFF, 0xE3, 0x80, 0x04}, 417, 11025, 2, 576, 0x3},  // MPEG-2.5 Layer III, 64 kbit/s
       }) {
    const FrameHeader h = ParseMpaHeader(c.header, false);
    EXPECT_EQ(h.kind, FrameHeader::kFrame);
    EXPECT_EQ(h.bytes, c.bytes);
    EXPECT_EQ(h.format.sampleRate, c.rate);
    EXPECT_EQ(h.format.channels, c.channels);
    EXPECT_EQ(h.format.samplesPerBlock, c.samples);
    EXPECT_EQ(h.format.channelMask, c.mask);
    EXPECT_EQ(h.format.bitsPerSample, 16u);
  }
}

TEST(MPAAUAssembler, RefusesWhatIsNoHeader) {
  for (const std::array<uint8_t, 4> header : {
           std::array<uint8_t, 4>{0xFF, 0xFD, 0xF4, 0x04},  // bit-rate index 15
           std::array<uint8_t, 4>{0xFF, 0xFD, 0x8C, 0x04},  // sampling index 3
           std::array<uint8_t, 4>{0xFF, 0xF9, 0x84, 0x04},  // layer code 0
           std::array<uint8_t, 4>{0xFF, 0xDD, 0x84, 0x04},  // no sync word
           std::array<uint8_t, 4>{0xFE, 0xFD, 0x84, 0x04},
       }) {
    EXPECT_EQ(ParseMpaHeader(header, false).kind, FrameHeader::kInvalid)
        << std::hex << int(header[1]);
  }
  EXPECT_EQ(ParseMpaHeader(std::array<uint8_t, 3>{0xFF, 0xFD, 0x84}, false).kind,
            FrameHeader::kTruncated);
}

// A free-format frame runs up to the next sync word, and waits for it.
TEST(MPAAUAssembler, FreeFormatFramesEndAtTheNextSync) {
  std::vector<uint8_t> stream = Frame({0xFF, 0xFD, 0x04, 0x04}, 700, 0x12);
  EXPECT_EQ(ParseMpaHeader(stream, false).kind, FrameHeader::kTruncated);
  EXPECT_EQ(ParseMpaHeader(stream, true).kind, FrameHeader::kInvalid);
  const std::vector<uint8_t> next = Frame({0xFF, 0xFD, 0x04, 0x04}, 700, 0x12);
  stream.insert(stream.end(), next.begin(), next.end());
  EXPECT_EQ(ParseMpaHeader(stream, false).bytes, 700u);

  // A sync word inside the header does not end the frame.
  std::vector<uint8_t> early = Frame({0xFF, 0xFD, 0x04, 0xFF}, 700, 0x12);
  early[4] = 0xFD;
  early.insert(early.end(), next.begin(), next.end());
  EXPECT_EQ(ParseMpaHeader(early, false).bytes, 700u);
}

// A free-format frame with no sync word within the longest that a free format runs to (twice the
// top bit rate) can never end: the header is no header, and the scan passes it at once.
TEST(MPAAUAssembler, PassesAFreeFormatFrameThatCanNeverEnd) {
  const std::vector<uint8_t> endless = Frame({0xFF, 0xFD, 0x04, 0x04}, 2400, 0x12);
  // 2 x 1152 bytes at 384 kbit/s and a padding slot, then the two bytes of a sync word.
  EXPECT_EQ(ParseMpaHeader(std::span(endless).first(2306), false).kind, FrameHeader::kTruncated);
  EXPECT_EQ(ParseMpaHeader(std::span(endless).first(2307), false).kind, FrameHeader::kInvalid);

  const std::vector<std::vector<uint8_t>> frames(6, Frame({0xFF, 0xFD, 0x84, 0x04}, 384));
  testing::ExpectImpossibleHeaderPassed([] { return std::make_unique<MPAAUAssembler>(); },
                                        std::span(frames).first(3), endless,
                                        std::span(frames).subspan(3), 4096);
}

TEST(MPAAUAssembler, FindsTheSyncWord) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t at;
  };
  for (const Case& c : {Case{{0x00, 0xFF, 0x00, 0xFF, 0xE2}, 3}, Case{{0x00, 0xFF, 0x1F, 0x00}, 4},
                        Case{{0x12, 0xFF}, 1}, Case{{}, 0}}) {
    EXPECT_EQ(FindMpaSync(c.bytes), c.at);
  }
}

// Frames of both lengths of a padded 44.1 kHz stream follow each other with nothing between, and
// damage costs only the frame it hits.
TEST(MPAAUAssembler, FramesPaddedStreamsAndResyncsAfterDamage) {
  std::vector<uint8_t> stream;
  for (int i = 0; i < 12; ++i) {
    const bool padded = i % 3 != 0;
    const auto frame = Frame({0xFF, 0xFD, uint8_t(padded ? 0x82 : 0x80), 0x04}, padded ? 418 : 417);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  MPAAUAssembler whole;
  const auto aus = testing::FrameStream(whole, stream);
  ASSERT_EQ(aus.size(), 12u);
  for (size_t i = 0; i < aus.size(); ++i) EXPECT_EQ(aus[i]->GetData().size(), i % 3 ? 418u : 417u);

  testing::ExpectSameAUsHoweverCut([] { return std::make_unique<MPAAUAssembler>(); }, stream);

  stream[417 + 418 + 1] = 0x00;  // the third frame's sync word
  MPAAUAssembler damaged;
  EXPECT_EQ(testing::FrameStream(damaged, stream).size(), 11u);
}

TEST(MPAAUAssembler, RealStreamsHoweverCut) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  for (const char* name :
       {"iso_l2_fl11.mp2", "iso_l2_fl13.mp2", "iso_l2_lsf_test32.mp2", "iso_l1_fl4.mp1"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> stream = ReadFile(*folder + "/mpa/" + name);
    ASSERT_FALSE(stream.empty());
    testing::ExpectSameAUsHoweverCut([] { return std::make_unique<MPAAUAssembler>(); }, stream);
  }
}

TEST(MPAAUAssembler, StaysBoundedOnGarbage) {
  std::vector<std::vector<uint8_t>> frames = {Frame({0xFF, 0xFD, 0x84, 0x04}, 384),
                                              Frame({0xFF, 0xFD, 0x18, 0xC0}, 144)};
  testing::ExpectBoundedOnGarbage([] { return std::make_unique<MPAAUAssembler>(); }, frames,
                                  {.totalBytes = size_t{4} << 20});
}

}  // namespace
}  // namespace kelto
