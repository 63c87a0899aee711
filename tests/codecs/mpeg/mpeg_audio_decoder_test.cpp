/*
 * Checks the MPEG audio decoder in two ways. Whole streams go through DecodeMpegStream, which runs
 * the assembler and the decoder together, and the PCM is held against reference samples.
 * Hand-built frames go straight to Decode by way of DecodeOne, to test refusals, output sizes and
 * the state a decoder carries from one frame to the next. Tests that read real streams are skipped
 * when StreamsFolder gives none; the others need nothing but the headers defined here.
 */
#include "codecs/mpeg/mpeg_audio_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/codecs/mpeg/mpeg_test_support.h"

namespace kelto {
namespace {

using testing::Compare;
using testing::DecodeMpegStream;
using testing::ReadFile;
using testing::StreamsFolder;

// The ISO/IEC 11172-4 conformance streams against their reference output: a decoder is to stay
// within an RMS error of 1.1 LSB and 4 LSB at any sample.
TEST(MPEGAudioDecoder, MatchesTheConformanceReferences) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  struct Case {
    const char* name;
    size_t frames, channels;
  };
  // The frame counts fix the expected length: 49 frames of 1152 samples in two channels make
  // 112896 values, and half that in one channel.
  for (const Case c : {Case{"iso_l2_fl10", 49, 2}, Case{"iso_l2_fl11", 49, 2},
                       Case{"iso_l2_fl13", 49, 1}, Case{"iso_l2_fl14", 16, 2}}) {
    const std::string base = *folder + "/mpa/" + c.name;
    const std::vector<uint8_t> stream = ReadFile(base + ".mp2");
    const std::vector<uint8_t> reference_bytes = ReadFile(base + ".pcm");
    ASSERT_FALSE(stream.empty() || reference_bytes.empty()) << base;
    // Two bytes make a sample, so an odd last byte would be dropped.
    std::vector<int16_t> reference(reference_bytes.size() / 2);
    for (size_t i = 0; i < reference.size(); ++i)
      reference[i] = Load<int16_t>(&reference_bytes[2 * i]);

    const std::vector<int16_t> ours = DecodeMpegStream(stream);
    // Compare looks no further than the end of `ours`, so frames lost at the end would pass it
    // unnoticed. This count catches them.
    EXPECT_EQ(ours.size(), c.frames * MPEGAudioDecoder::kSamplesPerFrame * c.channels) << c.name;
    const testing::Difference d = Compare(ours, reference);
    EXPECT_LE(d.rms, 1.1) << c.name;
    EXPECT_LE(d.peak, 4) << c.name;
    std::printf("%s: rms %.3f, peak %d\n", c.name, d.rms, d.peak);
  }
}

// ffmpeg drops the first frame of the 32 and 44.1 kHz streams, so these two are compared whole.
TEST(MPEGAudioDecoder, MatchesFfmpeg) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  for (const char* name : {"iso_l2_fl13.mp2", "iso_l2_fl14.mp2"}) {
    const std::string path = *folder + "/mpa/" + name;
    const auto reference = testing::FfmpegDecode(path);
    // A skip leaves the whole test, so the second stream is not tried either.
    if (!reference) GTEST_SKIP() << "no ffmpeg to run";
    const std::vector<int16_t> ours = DecodeMpegStream(ReadFile(path));
    // Needed besides Compare, which accepts a reference longer than our output.
    EXPECT_EQ(ours.size(), reference->size()) << name;
    const testing::Difference d = Compare(ours, *reference);
    EXPECT_LE(d.rms, 1.1) << name;
    EXPECT_LE(d.peak, 4) << name;
  }
}

// A frame of the right size whose side information allocates nothing.
std::vector<uint8_t> SilentFrame(std::array<uint8_t, 4> header, size_t bytes) {
  std::vector<uint8_t> frame(bytes, 0);
  // The frame must have room for the four header bytes; the shortest one asked for here has 7.
  std::copy(header.begin(), header.end(), frame.begin());
  return frame;
}

// Layer II frames take 144 * bit rate / sampling rate bytes. Here that is 144 * 128000 / 48000 =
// 384, and for the mono header below 144 * 32000 / 32000 = 144.
constexpr std::array<uint8_t, 4> kStereo48k128 = {0xFF, 0xFD, 0x84, 0x04};  // 384 bytes
constexpr std::array<uint8_t, 4> kMono32k32 = {0xFF, 0xFD, 0x18, 0xC0};     // 144 bytes

struct Decoded {
  bool ok;
  // Holds the capacity before the call and the length written after it.
  uint32_t bytes;
  std::vector<uint8_t> out;
};

Decoded DecodeOne(MPEGAudioDecoder& decoder, const std::vector<uint8_t>& frame,
                  uint32_t capacity = 4608) {
  // The buffer keeps its full 4608 bytes and 64 more whatever capacity the decoder is told. A
  // write past a smaller capacity therefore lands in memory the test owns and shows as a byte that
  // is no longer 0xA5.
  Decoded d{false, capacity, std::vector<uint8_t>(4608 + 64, 0xA5)};
  d.ok = decoder.Decode(frame.data(), static_cast<uint32_t>(frame.size()), d.out.data(), &d.bytes,
                        nullptr);
  return d;
}

TEST(MPEGAudioDecoder, RefusesWhatItCannotDecode) {
  struct Case {
    const char* what;
    std::array<uint8_t, 4> header;
    size_t bytes;
  };
  // Where the size is not the point, it agrees with the header, so that it cannot be the cause of
  // the refusal: 224 kbit/s at 48 kHz takes 144 * 224000 / 48000 = 672 bytes, which leaves the
  // pairing of that rate with one channel. The sizes 4097 and 7 lie one past each limit.
  for (const Case& c : {
           Case{"shorter than its header says",
                {0xFF, 0xFD, 0xE4, 0x04},
                1000},  // 384 kbit/s: 1152 bytes
           Case{"free format", {0xFF, 0xFD, 0x04, 0x04}, 400},
           Case{"bit-rate index 15", {0xFF, 0xFD, 0xF4, 0x04}, 400},
           Case{"emphasis 2", {0xFF, 0xFD, 0x84, 0x06}, 384},
           Case{"MPEG-2", {0xFF, 0xF5, 0xC4, 0x00}, 768},
           Case{"one channel at 224 kbit/s", {0xFF, 0xFD, 0xB4, 0xC4}, 672},
           Case{"not at a sync byte", {0xFE, 0xFD, 0x84, 0x04}, 384},
           Case{"more than 4096 bytes", {0xFF, 0xFD, 0x84, 0x04}, 4097},
           Case{"fewer than 8 bytes", {0xFF, 0xFD, 0x84, 0x04}, 7},
       }) {
    // A new decoder for each case keeps one refusal from influencing the next.
    MPEGAudioDecoder decoder;
    const Decoded d = DecodeOne(decoder, SilentFrame(c.header, c.bytes));
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_EQ(d.out[0], 0xA5) << c.what;
  }
}

TEST(MPEGAudioDecoder, LayerOneIsAcceptedAndGivesNothing) {
  MPEGAudioDecoder decoder;
  const Decoded d = DecodeOne(decoder, SilentFrame({0xFF, 0xFF, 0x18, 0xC4}, 48));
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, 0u);
}

// A stream may turn from one channel to two at any frame, with the output still sized for one.
TEST(MPEGAudioDecoder, NeverWritesPastTheOutput) {
  MPEGAudioDecoder decoder;
  // One channel gives 1152 * 2 = 2304 bytes, which fills the stated capacity exactly. The stereo
  // frame that follows in the same decoder needs 4608.
  EXPECT_TRUE(DecodeOne(decoder, SilentFrame(kMono32k32, 144), 2304).ok);
  const Decoded stereo = DecodeOne(decoder, SilentFrame(kStereo48k128, 384), 2304);
  EXPECT_FALSE(stereo.ok);
  EXPECT_EQ(stereo.bytes, 0u);
  // The whole buffer is checked, so a partial write within the 2304 bytes would fail too.
  EXPECT_TRUE(
      std::all_of(stereo.out.begin(), stereo.out.end(), [](uint8_t b) { return b == 0xA5; }));
}

TEST(MPEGAudioDecoder, SilentFramesGiveSilenceOnceResetAfterSound) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> loud = ReadFile(*folder + "/mpa/iso_l2_fl14.mp2");
  ASSERT_GE(loud.size(), 1152u);
  const std::vector<uint8_t> first(loud.begin(), loud.begin() + 1152);
  // Looks only at the bytes written, as the rest still hold 0xA5. No bytes at all would also count
  // as silent, which is why the length is checked beforehand in the loop below.
  auto silent = [](const Decoded& d) {
    return std::all_of(d.out.begin(), d.out.begin() + d.bytes, [](uint8_t b) { return b == 0; });
  };

  MPEGAudioDecoder decoder;
  ASSERT_TRUE(DecodeOne(decoder, first).ok);
  EXPECT_FALSE(
      silent(DecodeOne(decoder, SilentFrame(kStereo48k128, 384))));  // the filterbank rings on
  // Sound is decoded again so that Reset has a ringing filterbank to clear; the silent frame above
  // has already pushed part of it out.
  ASSERT_TRUE(DecodeOne(decoder, first).ok);
  decoder.Reset();
  // One Reset serves both frames, so the second also takes the decoder from two channels to one.
  for (const auto& [frame, bytes] : {std::pair{SilentFrame(kStereo48k128, 384), 4608u},
                                     std::pair{SilentFrame(kMono32k32, 144), 2304u}}) {
    const Decoded d = DecodeOne(decoder, frame);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, bytes);
    EXPECT_TRUE(silent(d));
  }
}

// DecProp_VCDChannel 1 plays the left channel on both outputs, 2 the right; a single channel
// stays as it is.
TEST(MPEGAudioDecoder, PlaysOneChannelOfAPairOnBoth) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> pair = ReadFile(*folder + "/mpa/iso_l2_fl14.mp2");
  const std::vector<int16_t> both = DecodeMpegStream(pair);
  ASSERT_FALSE(both.empty());
  for (const uint32_t side : {0u, 1u}) {
    // The property counts from 1, with 0 for both channels as they are, hence side + 1.
    const std::vector<int16_t> one = DecodeMpegStream(pair, side + 1);
    ASSERT_EQ(one.size(), both.size());
    bool same = true;
    // Samples are interleaved, left at even places and right at odd ones. The loop stops at the
    // first difference, so a mismatch is reported once and not for every sample.
    for (size_t i = 0; i < both.size() && same; i += 2) {
      same = one[i] == both[i + side] && one[i + 1] == both[i + side];
    }
    EXPECT_TRUE(same) << "channel " << side;
  }
  const std::vector<uint8_t> single = ReadFile(*folder + "/mpa/iso_l2_fl13.mp2");
  EXPECT_EQ(DecodeMpegStream(single, 1), DecodeMpegStream(single, 0));
}

}  // namespace
}  // namespace kelto
