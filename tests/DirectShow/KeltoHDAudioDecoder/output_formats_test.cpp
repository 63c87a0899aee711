/*
 * Checks the path from a wanted output format to a media type and its buffers.
 * BuildOutputMediaType makes the type, RecordOutputMediaType notes it in a NegotiatedOutput, and
 * DecideOutputBuffers then sizes the buffers and updates the frame count in that same record, so
 * the type is recorded first. CheckOutputFormat and BuildFormatList are tested on their own.
 */
#include "DirectShow/KeltoHDAudioDecoder/output_formats.h"

#include <gtest/gtest.h>

#include "platform/media_subtypes.h"
#include "support/channel_mask.h"

namespace kelto {
namespace {

TEST(OutputFormats, MediaTypeForEachKindOfRequest) {
  struct Case {
    const char* what;
    OutputTypeSpec wanted;
    uint32_t format_bytes;
    uint16_t tag, channels, bits, valid_bits, block_align;
    uint32_t rate, wave_mask, mask_in_force;
  };
  // Only 16-bit stereo with the plain 0x3 mask and S/PDIF get the short 18-byte block. A mask of
  // 0x7 names three speakers for two channels: it is written as asked, but the mask in force falls
  // back to 0x3. 20 bits travel in 24, so a stereo frame is 2 * 3 = 6 bytes. S/PDIF ignores the
  // channels, width and rate asked for.
  const Case cases[] = {
      {"plain stereo", {false, 2, 16, 48000, 0x3}, 18, 1, 2, 16, 0, 4, 48000, 0, 0x3},
      {"stereo with a centre mask",
       {false, 2, 16, 48000, 0x7},
       40,
       0xFFFE,
       2,
       16,
       16,
       4,
       48000,
       0x7,
       0x3},
      {"24 bits", {false, 2, 24, 44100, 0}, 40, 0xFFFE, 2, 24, 24, 6, 44100, 0x3, 0x3},
      {"20 bits in 24", {false, 2, 20, 48000, 0}, 40, 0xFFFE, 2, 24, 20, 6, 48000, 0x3, 0x3},
      {"seven channels", {false, 7, 16, 48000, 0}, 40, 0xFFFE, 7, 16, 16, 14, 48000, 0x13F, 0x13F},
      {"mono", {false, 1, 16, 96000, 0}, 40, 0xFFFE, 1, 16, 16, 2, 96000, 0x4, 0x4},
      {"S/PDIF", {true, 6, 24, 96000, 0x3F}, 18, 0x92, 2, 16, 0, 4, 48000, 0, 0x3},
  };
  for (const Case& c : cases) {
    uint32_t mask = 0;
    const CMediaType type = BuildOutputMediaType(c.wanted, &mask);
    ASSERT_EQ(type.cbFormat, c.format_bytes) << c.what;
    EXPECT_EQ(type.subtype, c.wanted.spdif ? kSubtypeSpdif : MEDIASUBTYPE_PCM) << c.what;
    // A minimum of 18 lets the short block be read as the long structure; the fields it lacks are
    // expected to be 0.
    const auto ext = ReadWaveFormat<WAVEFORMATEXTENSIBLE>(type, 18);
    EXPECT_EQ(ext->Format.wFormatTag, c.tag) << c.what;
    EXPECT_EQ(ext->Format.nChannels, c.channels) << c.what;
    EXPECT_EQ(ext->Format.wBitsPerSample, c.bits) << c.what;
    EXPECT_EQ(ext->Samples.wValidBitsPerSample, c.valid_bits) << c.what;
    EXPECT_EQ(ext->Format.nBlockAlign, c.block_align) << c.what;
    EXPECT_EQ(ext->Format.nSamplesPerSec, c.rate) << c.what;
    EXPECT_EQ(ext->Format.nAvgBytesPerSec, c.rate * c.block_align) << c.what;
    EXPECT_EQ(ext->dwChannelMask, c.wave_mask) << c.what;
    EXPECT_EQ(mask, c.mask_in_force) << c.what;
  }
}

// Each buffer holds the longest block the chain can give: after rate conversion, for the longest
// burst, and however small a size the type states.
TEST(OutputFormats, BuffersHoldTheLongestBlock) {
  // 1152 * 48000 / 44100 is 1253.9, rounded up so that the last frame fits. An unknown input rate
  // leaves the length as it is.
  EXPECT_EQ(OutputBlockFrames(1152, 44100, 48000), 1254u);
  EXPECT_EQ(OutputBlockFrames(1536, 96000, 48000), 768u);
  EXPECT_EQ(OutputBlockFrames(1536, 0, 48000), 1536u);

  const CMediaType pcm = BuildOutputMediaType(
      {false, 2, 16, 48000, 0x3, OutputBlockFrames(1152, 44100, 48000)}, nullptr);
  NegotiatedOutput out;
  RecordOutputMediaType(pcm, 8, out);
  OutputBuffers buffers = DecideOutputBuffers(pcm, 0, out);
  EXPECT_EQ(buffers.bytes, 1254u * 4);
  EXPECT_EQ(out.samplesPerBuffer, 1254u);
  EXPECT_GE(buffers.count, 1u);
  EXPECT_EQ(buffers.align, 4u);

  // The second argument is the least number of bytes needed and outweighs the size in the type.
  // 192000 / 18432 is 10.4, hence ten buffers.
  buffers = DecideOutputBuffers(pcm, 4608 * 4, out);  // the frame length grew
  EXPECT_EQ(buffers.bytes, 4608u * 4);
  EXPECT_EQ(out.samplesPerBuffer, 4608u);
  EXPECT_EQ(buffers.count, 10u);  // 192000 bytes a second

  const CMediaType spdif = BuildOutputMediaType({true}, nullptr);
  RecordOutputMediaType(spdif, 8, out);
  buffers = DecideOutputBuffers(spdif, 0, out);
  EXPECT_EQ(buffers.bytes, 8192u);
  EXPECT_EQ(out.samplesPerBuffer, 2048u);

  CMediaType tiny = pcm;  // a proposal from downstream that sizes nothing
  tiny.lSampleSize = 4;
  WAVEFORMATEX slow = *ReadWaveFormat(tiny);
  // At 100 bytes a second, a division by the 6144 bytes of a buffer gives 0, so the count has to
  // be held at one or more.
  slow.nAvgBytesPerSec = 100;
  tiny.SetWaveFormat(slow);
  RecordOutputMediaType(tiny, 8, out);
  buffers = DecideOutputBuffers(tiny, 1536 * 4, out);
  EXPECT_EQ(buffers.bytes, 1536u * 4);
  EXPECT_EQ(buffers.count, 1u);
}

TEST(OutputFormats, RecordCapsTheChannels) {
  CMediaType type = BuildOutputMediaType({false, 6, 16, 48000, 0x3F, 1536}, nullptr);
  NegotiatedOutput out;
  RecordOutputMediaType(type, 2, out);
  EXPECT_EQ(out.channels, 2u);
  // Two of six channels are kept, so the byte rate falls to a third, 192000. The mask is not
  // reduced with them and still names six speakers.
  EXPECT_EQ(out.avgBytesPerSec, 48000u * 12 / 3);
  EXPECT_EQ(out.sampleRate, 48000u);
  EXPECT_EQ(out.channelMask, 0x3Fu);
  EXPECT_EQ(out.samplesPerBuffer, 1536u);  // counted before the cap

  type = BuildOutputMediaType({false, 2, 20, 44100, 0}, nullptr);
  RecordOutputMediaType(type, 8, out);
  // The valid bits are recorded, not the 24 of the container.
  EXPECT_EQ(out.bitsPerSample, 20u);
  EXPECT_EQ(out.samplesPerBuffer, 0u);  // variable-size samples
}

TEST(OutputFormats, CheckRoundsExtensibleBitsUp) {
  const WAVEFORMATEX plain24 = {1, 2, 48000, 288000, 6, 24, 0};
  const WAVEFORMATEX ext24 = {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 288000, 6, 24, 22};
  // The 20 bits wanted are rounded up to the 24 of the container, which a plain tag does not
  // allow. The last format below matches in channels, width and rate and fails on its tag alone.
  EXPECT_TRUE(CheckOutputFormat(ext24, 2, 20, 48000));
  EXPECT_FALSE(CheckOutputFormat(plain24, 2, 20, 48000));
  EXPECT_FALSE(CheckOutputFormat(ext24, 1, 24, 48000));
  EXPECT_FALSE(CheckOutputFormat(ext24, 2, 24, 44100));
  EXPECT_FALSE(CheckOutputFormat({0x92, 2, 48000, 192000, 4, 16, 0}, 2, 16, 48000));
}

TEST(OutputFormats, ListKeepsOnlyWhatFitsTheLimits) {
  const AudioFormatRecord six{6, 48000, 24, 1536, kLayout5_1};
  const auto list = BuildFormatList(six, {.maxChannels = 2});
  ASSERT_FALSE(list.empty());
  for (const AudioFormatRecord& format : list) EXPECT_EQ(format.channels, 2u);

  const auto full = BuildFormatList(six, {});
  ASSERT_FALSE(full.empty());
  // With no limits given, the stream's own format comes first.
  EXPECT_EQ(full.front(), six);
  EXPECT_GT(full.size(), list.size());

  // What a compressed stream's media type may claim before a frame is read: the list offers only
  // formats an output can carry, and few of them.
  const AudioFormatRecord absurd{8, 0xFFFFFFFF, 0x7FFF, 1536, 0xFF};
  const auto bounded = BuildFormatList(absurd, {});
  ASSERT_FALSE(bounded.empty());
  EXPECT_LT(bounded.size(), 100u);
  for (const AudioFormatRecord& format : bounded) {
    EXPECT_LE(format.bitsPerSample, 32u);
    EXPECT_LE(format.sampleRate, 768000u);
  }
}

}  // namespace
}  // namespace kelto
