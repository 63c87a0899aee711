#include "codecs/aac/aac_au_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "codecs/aac/adts_header.h"
#include "codecs/aac/program_config.h"
#include "support/channel_mask.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/stream/au_check.h"

namespace kelto {
namespace {

// An ADTS header of MPEG-4 AAC-LC without a CRC, for a frame of `length` bytes.
std::vector<uint8_t> Header(uint32_t sampling_index, uint32_t configuration, uint32_t length,
                            uint32_t layer = 0) {
  testing::BitWriter bits;
  bits.Put(0xFFF, 12).Put(0, 1).Put(layer, 2).Put(1, 1).Put(1, 2).Put(sampling_index, 4);
  bits.Put(0, 1).Put(configuration, 3).Put(0, 4).Put(length, 13).Put(0x7FF, 11).Put(0, 2);
  return bits.Bytes();
}

TEST(ParseAdtsHeader, ReadsTheHeader) {
  struct Case {
    uint32_t sampling, configuration;
    uint32_t rate, channels, mask, bit_rate;
  };
  for (const Case c : {Case{4, 2, 44100, 2, 0x3, 529200}, Case{4, 1, 44100, 1, 0x4, 264600},
                       Case{3, 6, 48000, 6, 0x3F, 1728000}, Case{3, 7, 48000, 8, 0xFF, 2304000},
                       Case{5, 3, 32000, 3, 0x7, 576000}, Case{6, 4, 24000, 4, 0x107, 768000},
                       Case{12, 2, 0, 2, 0x3, 384000}}) {
    const std::vector<uint8_t> header = Header(c.sampling, c.configuration, 371);
    AdtsHeaderInfo info;
    ASSERT_EQ(ParseAdtsHeader(header.data(), 7, &info), 371) << c.configuration;
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.channelMask, c.mask);
    EXPECT_EQ(info.bitRate, c.bit_rate);
    EXPECT_EQ(info.profile, 1u);
    EXPECT_EQ(info.protectionAbsent, 1u);
  }
  // FF F1 50 80: the announcement of the first real stream, 44.1 kHz stereo.
  const uint8_t stereo[] = {0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
  AdtsHeaderInfo info;
  EXPECT_EQ(ParseAdtsHeader(stereo, 7, &info), 0x173);
  EXPECT_EQ(info.channelMask, 0x3u);
}

TEST(ParseAdtsHeader, RefusesOrWaits) {
  AdtsHeaderInfo info;
  const std::vector<uint8_t> layered = Header(4, 2, 371, 1);
  EXPECT_EQ(ParseAdtsHeader(layered.data(), 7, &info), -1);
  const uint8_t no_sync[] = {0xFF, 0xE1, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
  EXPECT_EQ(ParseAdtsHeader(no_sync, 7, &info), -1);
  const std::vector<uint8_t> header = Header(4, 2, 371);
  EXPECT_EQ(ParseAdtsHeader(header.data(), 5, &info), 0);
}

// The element lists of a program configuration, each element 'P' a pair or 'S' a single channel.
struct ProgramConfig {
  const char* front;
  const char* side;
  const char* back;
  uint32_t lfe;
  bool mixdowns = false;  // the mono, stereo and matrix mixdown fields are present
  // With a comment, the element is written to its end: the associated data and coupling
  // elements, the alignment to a byte and the comment. Without, the frame's filler follows the
  // lists.
  uint32_t data = 0, coupling = 0;
  const char* comment = nullptr;
};

// A frame of `length` bytes whose first raw data block opens with `config`; `protection` adds the
// header's CRC. `element_end` receives where an element written to its end ends.
std::vector<uint8_t> ProgramConfigFrame(const ProgramConfig& config, uint32_t length,
                                        bool protection = false, size_t* element_end = nullptr) {
  testing::BitWriter bits;
  bits.Put(0xFFF, 12).Put(0, 1).Put(0, 2).Put(protection ? 0 : 1, 1).Put(1, 2).Put(3, 4);
  bits.Put(0, 1).Put(0, 3).Put(0, 4).Put(length, 13).Put(0x7FF, 11).Put(0, 2);
  if (protection) bits.Put(0xA5A5, 16);
  const auto count = [](const char* list) { return static_cast<uint32_t>(std::strlen(list)); };
  bits.Put(5, 3).Put(0, 4).Put(1, 2).Put(3, 4);  // a PCE: tag, object type, sampling index
  bits.Put(count(config.front), 4).Put(count(config.side), 4).Put(count(config.back), 4);
  bits.Put(config.lfe, 2).Put(config.data, 3).Put(config.coupling, 4);
  // Each mixdown field follows its presence bit: mono and stereo elements, matrix index.
  for (const int width : {4, 4, 3}) {
    bits.Put(config.mixdowns, 1);
    if (config.mixdowns) bits.Put((1u << width) - 1, width);
  }
  for (const char* list : {config.front, config.side, config.back}) {
    for (const char* element = list; *element; ++element) bits.Put(*element == 'P', 1).Put(7, 4);
  }
  for (uint32_t i = 0; i < config.lfe; ++i) bits.Put(2, 4);
  std::vector<uint8_t> frame;
  if (config.comment) {
    for (uint32_t i = 0; i < config.data; ++i) bits.Put(3, 4);
    for (uint32_t i = 0; i < config.coupling; ++i) bits.Put(1, 1).Put(4, 4);
    frame = bits.Bytes();  // to the next byte
    frame.push_back(static_cast<uint8_t>(std::strlen(config.comment)));
    frame.insert(frame.end(), config.comment, config.comment + std::strlen(config.comment));
    if (element_end) *element_end = frame.size();
  } else {
    frame = bits.Bytes();
  }
  frame.resize(std::max<size_t>(frame.size(), length), 0x21);
  return frame;
}

// Configuration 0: the program configuration's lists, pairs and single channels, give the
// channels and the speakers, whatever order an encoder lists a front centre in.
TEST(ParseAdtsHeader, PlacesTheElementsOfAProgramConfiguration) {
  struct Case {
    ProgramConfig config;
    uint32_t channels, mask;
  };
  for (const Case& c : {
           Case{{"S", "", "", 0}, 1, 0x4}, Case{{"P", "", "", 0}, 2, 0x3},
           Case{{"P", "", "", 1}, 3, 0xB},             // 2.1
           Case{{"PS", "", "", 0}, 3, 0x7},            // a centre listed after the pair
           Case{{"P", "", "S", 0}, 3, 0x103},          // 3.0 with a back centre
           Case{{"P", "", "P", 0}, 4, 0x33},           // quad
           Case{{"P", "P", "", 0}, 4, 0x603},          // quad of side speakers
           Case{{"SP", "", "P", 1}, 6, 0x3F},          // 5.1
           Case{{"PS", "P", "S", 0}, 6, 0x707},        // 6.0
           Case{{"PP", "P", "", 0}, 6, 0x6C3},         // 6.0 with two front pairs
           Case{{"PS", "", "PS", 0}, 6, 0x137},        // hexagonal
           Case{{"PS", "P", "P", 0}, 7, 0x637},        // 7.0
           Case{{"SP", "P", "P", 1, true}, 8, 0x63F},  // 7.1, past the mixdown fields
           Case{{"PS", "P", "PS", 0}, 8, 0x737},       // octagonal
           Case{{"S", "", "PP", 0}, 5, 0x634},         // a second back pair at the sides
           Case{{"SS", "", "", 0}, 2, 0x104},          // a second centre moves back
           Case{{"P", "", "", 2}, 4, 0xF},             // a second LFE: a free speaker
       }) {
    SCOPED_TRACE(std::string(c.config.front) + "/" + c.config.side + "/" + c.config.back + "/" +
                 std::to_string(c.config.lfe));
    for (bool protection : {false, true}) {
      const std::vector<uint8_t> frame = ProgramConfigFrame(c.config, 200, protection);
      AdtsHeaderInfo info;
      ASSERT_EQ(ParseAdtsHeader(frame.data(), static_cast<uint32_t>(frame.size()), &info), 200);
      EXPECT_EQ(info.channels, c.channels);
      EXPECT_EQ(info.channelMask, c.mask) << std::hex << info.channelMask;
      EXPECT_EQ(info.programConfig, 1u);
    }
  }
}

TEST(ParseAdtsHeader, AProgramConfigurationWaitsForItsBytesOrIsRefused) {
  const ProgramConfig seven_one{"SP", "P", "P", 1};
  const std::vector<uint8_t> frame = ProgramConfigFrame(seven_one, 200);
  AdtsHeaderInfo info;
  EXPECT_EQ(ParseAdtsHeader(frame.data(), 8, &info), 0);  // the element is not there yet
  // A frame too short to hold its element, and an element of more channels than there are
  // speakers, make no header.
  EXPECT_EQ(ParseAdtsHeader(frame.data(), 10, &info), 0);
  const std::vector<uint8_t> short_frame = ProgramConfigFrame(seven_one, 10);
  EXPECT_EQ(ParseAdtsHeader(short_frame.data(), 10, &info), -1);
  const std::vector<uint8_t> crowded = ProgramConfigFrame({"PPPPPPPPPPPPPPP", "PPPPP", "", 0}, 200);
  EXPECT_EQ(ParseAdtsHeader(crowded.data(), 200, &info), -1);
  // Without an element of its own, a frame has the layout of the last one, which it leaves to
  // its reader.
  std::vector<uint8_t> plain = Header(3, 0, 200);
  plain.push_back(0x20);  // a channel pair element
  ASSERT_EQ(ParseAdtsHeader(plain.data(), static_cast<uint32_t>(plain.size()), &info), 200);
  EXPECT_EQ(info.channels, 0u);
  EXPECT_EQ(info.programConfig, 0u);
}

// A decoder that joins a stream after its program configuration is given the element alone: the
// header, the whole element (past its coupling elements and comment) and the end element, which
// reads as the same layout. A frame that ends inside its element gives nothing.
TEST(AdtsProgramConfigFrame, HoldsTheElementAlone) {
  struct Case {
    ProgramConfig config;
    bool protection;
  };
  for (const Case& c :
       {Case{{"PS", "P", "S", 0, false, 0, 0, ""}, false},
        Case{{"SP", "P", "P", 1, true, 2, 3, "a comment"}, true},
        Case{{"P", "", "P", 0, false, 7, 15, "a longer comment than most"}, false}}) {
    SCOPED_TRACE(c.config.comment);
    size_t end = 0;
    const std::vector<uint8_t> frame = ProgramConfigFrame(c.config, 300, c.protection, &end);
    const size_t start = c.protection ? 9 : 7;
    const std::vector<uint8_t> alone = AdtsProgramConfigFrame(frame.data(), frame.size());
    ASSERT_EQ(alone.size(), 7 + (end - start) + 1);
    EXPECT_TRUE(std::equal(frame.begin() + start, frame.begin() + end, alone.begin() + 7));
    EXPECT_EQ(alone.back(), 0xE0);  // the end element

    AdtsHeaderInfo original, info;
    ASSERT_EQ(ParseAdtsHeader(frame.data(), static_cast<uint32_t>(frame.size()), &original), 300);
    ASSERT_EQ(ParseAdtsHeader(alone.data(), static_cast<uint32_t>(alone.size()), &info),
              static_cast<int32_t>(alone.size()));
    EXPECT_EQ(info.protectionAbsent, 1u);
    EXPECT_EQ(info.rawBlocks, 0u);
    EXPECT_EQ(info.sampleRate, original.sampleRate);
    EXPECT_EQ(info.channelMask, original.channelMask);
    EXPECT_EQ(info.programConfig, 1u);

    EXPECT_TRUE(AdtsProgramConfigFrame(frame.data(), end - 1).empty());
  }
  std::vector<uint8_t> plain = Header(3, 0, 200);
  plain.push_back(0x20);  // a channel pair element
  EXPECT_TRUE(AdtsProgramConfigFrame(plain.data(), plain.size()).empty());
}

// A length of 0, or one shorter than the header with its CRC, can never make a frame.
TEST(ParseAdtsHeader, ALengthShorterThanTheHeaderIsNoHeader) {
  AdtsHeaderInfo info;
  for (uint32_t length : {0u, 1u, 6u}) {
    const std::vector<uint8_t> header = Header(4, 2, length);
    EXPECT_EQ(ParseAdtsHeader(header.data(), 7, &info), -1) << length;
  }
  const std::vector<uint8_t> seven = Header(4, 2, 7);
  EXPECT_EQ(ParseAdtsHeader(seven.data(), 7, &info), 7);
  std::vector<uint8_t> protected_header = Header(4, 2, 8);
  protected_header[1] &= 0xFE;  // a CRC follows
  protected_header.resize(9);
  EXPECT_EQ(ParseAdtsHeader(protected_header.data(), 9, &info), -1);
}

// The scan passes such a header by at once, and the frames after it come out; before, it waited
// for a quarter of a megabyte and lost what it held at the end of the stream.
TEST(AACAUAssembler, PassesAHeaderThatCanNeverBeCompleteAtOnce) {
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 8; ++i) {
    std::vector<uint8_t> frame = Header(4, 2, 300);
    frame.resize(300, static_cast<uint8_t>(0x21 + i));
    frames.push_back(frame);
  }
  for (uint32_t length : {0u, 5u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> impossible = Header(4, 2, length);
    impossible.resize(40, 0x21);
    testing::ExpectImpossibleHeaderPassed([] { return std::make_unique<AACAUAssembler>(); },
                                          std::span(frames).first(4), impossible,
                                          std::span(frames).subspan(4), 2 * 300);
  }
}

// The layout of a program configuration that only the first frame carries holds for the frames
// after it.
TEST(AACAUAssembler, FramesWithoutAProgramConfigurationKeepTheLastOne) {
  std::vector<uint8_t> stream = ProgramConfigFrame({"PS", "P", "S", 0}, 300);
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> frame = Header(3, 0, 300);
    frame.push_back(0x20);
    frame.resize(300, 0x21);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  AACAUAssembler assembler;
  const auto aus = testing::TakeAllAUs(assembler, stream);
  ASSERT_EQ(aus.size(), 6u);
  for (const auto& au : aus) {
    EXPECT_EQ(au->Format().channels, 6u);
    EXPECT_EQ(au->Format().channelMask, 0x707u);
  }
}

TEST(AACAUAssembler, FramesRealStreamsHoweverCut) {
  for (const char* name : {"aac/androidx_lc_10.aac", "aac/music_lc_20_48k.aac"}) {
    const auto path = testing::StreamPath(name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    SCOPED_TRACE(name);
    const std::vector<uint8_t> stream = testing::ReadFile(*path);
    ASSERT_FALSE(stream.empty());
    AACAUAssembler assembler;
    const auto aus = testing::TakeAllAUs(assembler, stream);
    ASSERT_FALSE(aus.empty());
    size_t bytes = 0;
    for (const auto& au : aus) {
      AdtsHeaderInfo info;
      const ConstBytes data = au->GetData();
      EXPECT_EQ(ParseAdtsHeader(data.data(), static_cast<uint32_t>(data.size()), &info),
                static_cast<int32_t>(data.size()));
      EXPECT_EQ(au->Format().samplesPerBlock, 1024u);
      bytes += data.size();
    }
    EXPECT_EQ(bytes, stream.size());  // every byte is in a frame
    testing::ExpectSameAUsHoweverCut([] { return std::make_unique<AACAUAssembler>(); }, stream);
  }
}

TEST(AACAUAssembler, StaysBoundedOnGarbage) {
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& [sampling, configuration] : {std::pair{4u, 2u}, std::pair{3u, 6u}}) {
    std::vector<uint8_t> frame = Header(sampling, configuration, 300);
    frame.resize(300, 0x21);
    frames.push_back(frame);
  }
  testing::ExpectBoundedOnGarbage([] { return std::make_unique<AACAUAssembler>(); }, frames,
                                  {.totalBytes = size_t{4} << 20});
}

}  // namespace
}  // namespace kelto
