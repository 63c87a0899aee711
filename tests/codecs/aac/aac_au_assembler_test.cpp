#include "codecs/aac/aac_au_assembler.h"

#include <gtest/gtest.h>

#include <vector>

#include "codecs/aac/adts_header.h"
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

// Configuration 0 counts the elements of the program configuration in the first raw data block.
TEST(ParseAdtsHeader, CountsTheChannelsOfAProgramConfiguration) {
  testing::BitWriter bits;
  for (uint8_t byte : Header(3, 0, 200)) bits.Put(byte, 8);
  bits.Put(5, 3).Put(0, 4).Put(1, 2).Put(3, 4);  // a PCE: tag, object type, sampling index
  bits.Put(3, 4).Put(0, 4).Put(1, 4).Put(1, 2);  // front, side, back and LFE elements
  const std::vector<uint8_t> bytes = bits.Bytes();
  AdtsHeaderInfo info;
  ASSERT_EQ(ParseAdtsHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), &info), 200);
  EXPECT_EQ(info.channels, 5u);
  EXPECT_EQ(info.channelMask, DefaultChannelMask(5));
  EXPECT_EQ(ParseAdtsHeader(bytes.data(), 8, &info), 0);  // the element is not there yet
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
