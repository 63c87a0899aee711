#include "codecs/aac/mc_aac_audio_decoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/aac/aac_au_assembler.h"
#include "tests/codecs/codec_test_support.h"

namespace kelto {
namespace {

// The module lies beside this program.
#if defined(_WIN32)
constexpr const char* kThisModule = "aac_tests.exe";
#else
constexpr const char* kThisModule = "aac_tests";
#endif

std::vector<int16_t> DecodeStream(MCAACAudioDecoder& decoder, const std::vector<uint8_t>& stream,
                                  size_t* frames = nullptr) {
  AACAUAssembler assembler;
  std::vector<int16_t> pcm;
  std::vector<uint8_t> block(2048 * 8 * 2);
  for (const auto& au : testing::TakeAllAUs(assembler, stream)) {
    uint32_t length = static_cast<uint32_t>(block.size());
    if (!decoder.DecodeThroughChain(*au, block.data(), &length)) continue;
    EXPECT_EQ(length, au->Format().samplesPerBlock * au->Format().FrameBytes());
    const auto samples = testing::AsSamples16({block.data(), length});
    pcm.insert(pcm.end(), samples.begin(), samples.end());
    if (frames) ++*frames;
  }
  return pcm;
}

// Every frame within 1 LSB of ffmpeg, the first included: the module is given it twice, and
// hears it once.
TEST(MCAACAudioDecoder, MatchesFfmpegFromTheFirstFrame) {
  for (const char* name : {"aac/androidx_lc_10.aac", "aac/music_lc_20_48k.aac"}) {
    const auto path = testing::StreamPath(name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    SCOPED_TRACE(name);
    MCAACAudioDecoder decoder(kThisModule);
    ASSERT_TRUE(decoder.ModuleLoaded());
    const std::vector<uint8_t> stream = testing::ReadFile(*path);
    size_t frames = 0;
    const std::vector<int16_t> ours = DecodeStream(decoder, stream, &frames);
    EXPECT_GT(frames, 10u);
    const auto reference = testing::RunCommand("ffmpeg -v error -i '" + *path + "' -f s16le -");
    if (!reference) GTEST_SKIP() << "no ffmpeg to run";
    const std::vector<int16_t> expected = testing::AsSamples16(*reference);
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_LE(testing::MaxDifference(ours, expected), 1);
  }
}

// Streams of each channel configuration, each channel a tone of its own, come out in the order of
// the header's speakers, each channel as ffmpeg decodes it.
TEST(MCAACAudioDecoder, KeepsEveryChannelInTheOrderOfTheMask) {
  if (!testing::RunCommand("ffmpeg -version")) GTEST_SKIP() << "no ffmpeg to run";
  struct Case {
    const char* layout;
    int channels;
  };
  for (const Case c :
       {Case{"3.0", 3}, Case{"4.0", 4}, Case{"5.0", 5}, Case{"5.1", 6}, Case{"7.1", 8}}) {
    SCOPED_TRACE(c.layout);
    std::string tones;
    for (int ch = 1; ch <= c.channels; ++ch) {
      tones += (ch > 1 ? "|0." : "0.") + std::to_string(ch) + "*sin(2*PI*" +
               std::to_string(200 * ch) + "*t)";
    }
    const std::string path = testing::TempPath(std::string("aac_layout_") + c.layout + ".aac");
    std::string command = "ffmpeg -v error -y -f lavfi -i \"aevalsrc=exprs=" + tones;
    command += ":c=" + std::string(c.layout) + ":s=48000:d=1\" -c:a aac -f adts '" + path + "'";
    ASSERT_TRUE(testing::RunCommand(command));
    const std::vector<uint8_t> stream = testing::ReadFile(path);
    MCAACAudioDecoder decoder(kThisModule);
    const std::vector<int16_t> ours = DecodeStream(decoder, stream);
    const auto reference = testing::RunCommand("ffmpeg -v error -i '" + path + "' -f s16le -");
    ASSERT_TRUE(reference);
    const std::vector<int16_t> expected = testing::AsSamples16(*reference);
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_LE(testing::MaxDifference(ours, expected), 1);
    std::remove(path.c_str());
  }
}

// Layouts outside the seven configurations, which ffmpeg's encoder writes as channel configuration
// 0 with a program configuration element in the first frame only (and 5.0 so when asked): the
// header announces the encoder's speakers and every channel comes out as ffmpeg decodes it.
TEST(MCAACAudioDecoder, ProgramConfigurationsGiveTheEncodersSpeakers) {
  if (!testing::RunCommand("ffmpeg -version")) GTEST_SKIP() << "no ffmpeg to run";
  struct Case {
    const char* layout;
    uint32_t mask;
    int rate;
  };
  for (const Case c : {Case{"quad", 0x33, 48000}, Case{"quad(side)", 0x603, 44100},
                       Case{"2.1", 0xB, 48000}, Case{"3.0(back)", 0x103, 48000},
                       Case{"3.1", 0xF, 48000}, Case{"5.0", 0x37, 48000}, Case{"6.0", 0x707, 96000},
                       Case{"6.0(front)", 0x6C3, 48000}, Case{"hexagonal", 0x137, 48000},
                       Case{"7.0", 0x637, 44100}, Case{"octagonal", 0x737, 48000}}) {
    SCOPED_TRACE(c.layout);
    const int channels = std::popcount(c.mask);
    std::string tones;
    for (int ch = 1; ch <= channels; ++ch) {
      tones += (ch > 1 ? "|0." : "0.") + std::to_string(ch) + "*sin(2*PI*" +
               std::to_string(200 * ch) + "*t)";
    }
    const std::string path = testing::TempPath(std::string("aac_pce_") + c.layout + ".aac");
    std::string command = "ffmpeg -v error -y -f lavfi -i \"aevalsrc=exprs=" + tones +
                          ":c=" + c.layout + ":s=" + std::to_string(c.rate) +
                          ":d=1\" -c:a aac -aac_pce 1 -f adts '" + path + "'";
    ASSERT_TRUE(testing::RunCommand(command));
    const std::vector<uint8_t> stream = testing::ReadFile(path);
    ASSERT_GT(stream.size(), 7u);
    ASSERT_EQ((stream[2] & 1) << 2 | stream[3] >> 6, 0) << "not a program configuration";

    AACAUAssembler assembler;
    const auto aus = testing::TakeAllAUs(assembler, stream);
    ASSERT_GT(aus.size(), 10u);
    for (const auto& au : aus) {
      ASSERT_EQ(au->Format().channelMask, c.mask) << std::hex << au->Format().channelMask;
      ASSERT_EQ(au->Format().channels, static_cast<uint32_t>(channels));
    }
    MCAACAudioDecoder decoder(kThisModule);
    const std::vector<int16_t> ours = DecodeStream(decoder, stream);
    const auto reference = testing::RunCommand("ffmpeg -v error -i '" + path + "' -f s16le -");
    ASSERT_TRUE(reference);
    const std::vector<int16_t> expected = testing::AsSamples16(*reference);
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_LE(testing::MaxDifference(ours, expected), 1);
    std::remove(path.c_str());
  }
}

// A layout that only the first frame names outlives a reset inside the stream, as after a seek:
// the frames after it decode in its speakers as ffmpeg decodes them, from the second on (the first
// has no frame before it to overlap). Without noise substitution, whose random noise would go on
// from another point.
TEST(MCAACAudioDecoder, AProgramConfigurationOutlivesAReset) {
  if (!testing::RunCommand("ffmpeg -version")) GTEST_SKIP() << "no ffmpeg to run";
  constexpr size_t kResetAt = 20;
  constexpr uint32_t kChannels = 6;
  const std::string path = testing::TempPath("aac_pce_reset.aac");
  ASSERT_TRUE(testing::RunCommand(
      "ffmpeg -v error -y -f lavfi -i \"aevalsrc=exprs=0.1*sin(2*PI*200*t)|0.2*sin(2*PI*400*t)|"
      "0.3*sin(2*PI*600*t)|0.4*sin(2*PI*800*t)|0.5*sin(2*PI*1000*t)|0.6*sin(2*PI*1200*t):c=6.0:"
      "s=48000:d=1\" -c:a aac -aac_pce 1 -aac_pns 0 -f adts '" +
      path + "'"));
  const std::vector<uint8_t> stream = testing::ReadFile(path);
  const auto reference = testing::RunCommand("ffmpeg -v error -i '" + path + "' -f s16le -");
  std::remove(path.c_str());
  ASSERT_TRUE(reference);
  const std::vector<int16_t> expected = testing::AsSamples16(*reference);

  AACAUAssembler assembler;
  const auto aus = testing::TakeAllAUs(assembler, stream);
  ASSERT_GT(aus.size(), kResetAt + 2);
  MCAACAudioDecoder decoder(kThisModule);
  std::vector<uint8_t> block(1024 * kChannels * 2);
  std::vector<int16_t> ours;
  for (size_t i = 0; i < aus.size(); ++i) {
    if (i == kResetAt) decoder.Reset();
    uint32_t length = static_cast<uint32_t>(block.size());
    ASSERT_TRUE(decoder.DecodeThroughChain(*aus[i], block.data(), &length)) << "frame " << i;
    ASSERT_EQ(length, block.size()) << "frame " << i;
    if (i <= kResetAt) continue;
    const auto samples = testing::AsSamples16({block.data(), length});
    ours.insert(ours.end(), samples.begin(), samples.end());
  }
  const size_t skipped = (kResetAt + 1) * 1024 * kChannels;
  ASSERT_EQ(ours.size() + skipped, expected.size());
  EXPECT_LE(testing::MaxDifference(
                ours, std::vector<int16_t>(expected.begin() + skipped, expected.end())),
            1);
}

// After a reset the stream opens afresh and decodes as from the start.
TEST(MCAACAudioDecoder, ResetStartsAfresh) {
  const auto path = testing::StreamPath("aac/music_lc_20_48k.aac");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = testing::ReadFile(*path);
  MCAACAudioDecoder decoder(kThisModule);
  const std::vector<int16_t> first = DecodeStream(decoder, stream);
  decoder.Reset();
  EXPECT_EQ(DecodeStream(decoder, stream), first);
}

// A damaged first frame does not keep the stream from opening at the next one.
TEST(MCAACAudioDecoder, OpensAtTheFirstGoodFrame) {
  const auto path = testing::StreamPath("aac/music_lc_20_48k.aac");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = testing::ReadFile(*path);
  AACAUAssembler assembler;
  const auto aus = testing::TakeAllAUs(assembler, stream);
  ASSERT_GT(aus.size(), 2u);
  MCAACAudioDecoder decoder(kThisModule);
  std::vector<uint8_t> block(1024 * 2 * 2);
  std::vector<uint8_t> damaged(aus[0]->GetData().begin(), aus[0]->GetData().end());
  damaged[1] = 0x00;  // no longer an ADTS header
  uint32_t length = static_cast<uint32_t>(block.size());
  EXPECT_FALSE(decoder.Decode(damaged.data(), static_cast<uint32_t>(damaged.size()), block.data(),
                              &length, nullptr));
  EXPECT_EQ(length, 0u);
  length = static_cast<uint32_t>(block.size());
  EXPECT_TRUE(decoder.DecodeThroughChain(*aus[1], block.data(), &length));
  EXPECT_EQ(length, block.size());
}

// The output is never written past: a frame that needs more room than it is given gives nothing.
TEST(MCAACAudioDecoder, RefusesTooSmallAnOutput) {
  const auto path = testing::StreamPath("aac/music_lc_20_48k.aac");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = testing::ReadFile(*path);
  AACAUAssembler assembler;
  const auto aus = testing::TakeAllAUs(assembler, stream);
  ASSERT_GT(aus.size(), 2u);
  MCAACAudioDecoder decoder(kThisModule);
  std::vector<uint8_t> block(1024 * 2 * 2 + 16, 0xA5);
  uint32_t length = 1024 * 2 * 2 - 2;
  EXPECT_FALSE(decoder.DecodeThroughChain(*aus[0], block.data(), &length));
  EXPECT_EQ(length, 0u);
  for (size_t i = 1024 * 2 * 2 - 2; i < block.size(); ++i) ASSERT_EQ(block[i], 0xA5);
}

TEST(MCAACAudioDecoder, WithoutTheModuleEveryFrameGivesNothing) {
  for (const char* module : {"no_such_module.dll", ""}) {
    MCAACAudioDecoder decoder(module);
    EXPECT_FALSE(decoder.ModuleLoaded());
    const uint8_t frame[] = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x1F, 0xFC, 0x21, 0x00};
    std::vector<uint8_t> block(4096);
    uint32_t length = static_cast<uint32_t>(block.size());
    EXPECT_FALSE(decoder.Decode(frame, sizeof frame, block.data(), &length, nullptr));
    EXPECT_EQ(length, 0u);
  }
}

}  // namespace
}  // namespace kelto
