// The decoder around the core: which presentation it decodes, what it reports, how it negotiates,
// the stereo down-mix of a stream without a two-channel presentation, and recovery from damage.
#include "codecs/truehd/thd_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "codecs/truehd/thd_au_assembler.h"
#include "support/bytes.h"
#include "tests/codecs/truehd/thd_fixtures.h"
#include "tests/codecs/truehd/thd_test_stream.h"

namespace kelto::testing {
namespace {

std::vector<uint8_t> SilentStereoAU() {
  return MakeStereoAU(std::vector<std::array<int32_t, 2>>(40));
}

TEST(ThdDecoder, ThePresentationFollowsTheRequestedChannels) {
  const auto au = SilentStereoAU();
  struct Case {
    uint32_t channels, mode;
  };
  for (const Case& c :
       {Case{1, 25}, Case{2, 25}, Case{3, 26}, Case{6, 26}, Case{7, 30}, Case{8, 30}}) {
    DolbyTHDDecoder decoder;
    RequestOutput(decoder, c.channels);
    std::vector<uint8_t> out(160 * 8 * 3);
    uint32_t length = static_cast<uint32_t>(out.size());
    ASSERT_TRUE(decoder.Decode(au.data(), uint32_t(au.size()), out.data(), &length, nullptr));
    EXPECT_EQ(decoder.Mode(), c.mode) << c.channels;
    EXPECT_EQ(length, 40 * c.channels * 3) << c.channels;
  }
}

TEST(ThdDecoder, NothingToDecodeGivesFalseAndATooSmallOutputGetsNothing) {
  DolbyTHDDecoder decoder;
  RequestOutput(decoder, 2);
  std::vector<uint8_t> out(160 * 2 * 3, 0xAA);
  uint32_t length = static_cast<uint32_t>(out.size());
  const auto au = SilentStereoAU();
  EXPECT_FALSE(decoder.Decode(au.data(), 0, out.data(), &length, nullptr));
  EXPECT_FALSE(decoder.HasContext());

  length = 39 * 2 * 3;  // one frame short of the access unit
  ASSERT_TRUE(decoder.Decode(au.data(), uint32_t(au.size()), out.data(), &length, nullptr));
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAA; }));
}

TEST(ThdDecoder, NegotiatesOnlyTheReductionsThatPresentationsGive) {
  struct Case {
    uint32_t inChannels, inRate, reqChannels, reqRate;
    bool accepted;
    uint32_t outChannels;
  };
  for (const Case& c : {Case{8, 48000, 8, 48000, true, 8}, Case{8, 48000, 6, 48000, true, 6},
                        Case{8, 48000, 2, 48000, true, 2}, Case{6, 48000, 2, 48000, true, 2},
                        Case{8, 48000, 4, 48000, false, 8}, Case{2, 48000, 6, 48000, false, 2},
                        Case{8, 48000, 6, 96000, false, 6}}) {
    DolbyTHDDecoder decoder;
    const AudioFormatRecord in{c.inChannels, c.inRate, 24, 40, c.inChannels == 8 ? 0xFFu : 0x3Fu};
    const AudioFormatRecord requested{c.reqChannels, c.reqRate, 16, 40, 0x3F};
    AudioFormatRecord out;
    EXPECT_EQ(decoder.NegotiateOutputFormat(in, requested, out), c.accepted)
        << c.inChannels << " to " << c.reqChannels << " at " << c.reqRate;
    EXPECT_EQ(out.channels, c.outChannels);
    if (c.outChannels == c.reqChannels && c.reqChannels != c.inChannels) {
      EXPECT_EQ(out.channelMask, 0x3Fu);
    }
  }
}

TEST(ThdDecoder, CompressionModeReachesOnlyALiveContext) {
  DolbyTHDDecoder decoder;
  RequestOutput(decoder, 2);
  decoder.SetProperty(DecProp_CompressionMode, 3);  // before any context: no effect
  const auto au = SilentStereoAU();
  std::vector<uint8_t> out(160 * 2 * 3);
  uint32_t length = static_cast<uint32_t>(out.size());
  ASSERT_TRUE(decoder.Decode(au.data(), uint32_t(au.size()), out.data(), &length, nullptr));
  auto drc = ThdCoreDrc(*decoder.Context());
  EXPECT_EQ(std::tie(drc.mode, drc.cut, drc.boost, drc.target), std::make_tuple(1, 100, 100, -31));
  struct Case {
    uint32_t value;
    ThdDrcSettings drc;
  };
  for (const Case& c :
       {Case{1, {0, 0, 0, -31}}, Case{3, {2, 100, 100, -1}}, Case{2, {1, 50, 50, -20}}}) {
    decoder.SetProperty(DecProp_CompressionMode, c.value);
    drc = ThdCoreDrc(*decoder.Context());
    EXPECT_EQ(std::tie(drc.mode, drc.cut, drc.boost, drc.target),
              std::tie(c.drc.mode, c.drc.cut, c.drc.boost, c.drc.target))
        << c.value;
  }
  decoder.Reset();
  EXPECT_FALSE(decoder.HasContext());
}

// The stereo down-mix: the centre and surrounds at -3 dB into their sides, the LFE left out.
std::vector<int32_t> DownMixReference(const std::vector<uint8_t>& pcm6) {
  std::vector<int32_t> stereo;
  const double g = std::sqrt(0.5);
  for (size_t at = 0; at + 18 <= pcm6.size(); at += 18) {
    int32_t s[6];
    for (int c = 0; c < 6; ++c) s[c] = LoadSample<3>(&pcm6[at + 3 * c]);
    const double left = s[0] + g * s[2] + g * s[4];
    const double right = s[1] + g * s[2] + g * s[5];
    for (double v : {left, right})
      stereo.push_back(int32_t(std::clamp(std::lround(v), -8388608L, 8388607L)));
  }
  return stereo;
}

// A six-channel MLP unit in one substream, without a two-channel presentation.
std::vector<uint8_t> SixChannelMlpAU(const std::array<int32_t, 6>& levels) {
  TestRestartHeader header;
  header.sync = 0x31EA;
  header.maxChannel = header.maxMatrixChannel = 5;
  BitWriter w;
  w.Bit(true);
  w.Bit(true);
  WriteRestartHeader(w, header);
  WritePlainParameters(w, 40, 6, 24);
  for (int row = 0; row < 40; ++row) {
    for (int32_t level : levels) WritePlainResidual(w, row % 2 ? level : -level, 24);
  }
  w.Bit(true);
  w.AlignTo16();
  TestMajorSync sync;
  sync.mlp = true;
  sync.formatInfo = 0x22000000;  // 24-bit words at 48 kHz, arrangement 0
  sync.substreamInfo = 0x04;     // the multichannel presentation only
  return MakeTrueHdAU(w, sync);
}

TEST(ThdDecoder, StereoOfAStreamWithoutATwoChannelPresentationIsDownMixed) {
  // Front left and right, centre, LFE, back left and right.
  const std::array<int32_t, 6> levels = {100000, 200000, 300000, 4000000, 500000, 600000};
  std::vector<uint8_t> pcm6;
  for (int row = 0; row < 40; ++row) {
    for (int32_t level : levels) {
      uint8_t bytes[3];
      StoreSample<3>(bytes, row % 2 ? level : -level);
      pcm6.insert(pcm6.end(), bytes, bytes + 3);
    }
  }
  const std::vector<int32_t> expected = DownMixReference(pcm6);
  for (uint32_t bits : {24u, 16u}) {
    DolbyTHDDecoder decoder;
    RequestOutput(decoder, 2, bits);
    const std::vector<uint8_t> ours = DecodeAll(decoder, {SixChannelMlpAU(levels)});
    EXPECT_TRUE(decoder.DownMixing());
    const uint32_t width = bits / 8;
    ASSERT_EQ(ours.size(), expected.size() * width) << bits;
    for (size_t i = 0; i < expected.size(); ++i) {
      const int32_t v =
          width == 3 ? LoadSample<3>(&ours[3 * i]) : LoadSample<2>(&ours[2 * i]) * 256;
      EXPECT_NEAR(v, expected[i], width == 3 ? 1 : 256) << bits << " sample " << i;
    }
  }
}

TEST(ThdDecoder, StereoOfTheRealStreamWithoutATwoChannelPresentation) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::string path = *folder + "/mlp/truehdd_6ch_1substream.mlp";
  const auto reference6 = FfmpegPcm24(path, "");
  ASSERT_FALSE(reference6.empty());
  const std::vector<int32_t> expected = DownMixReference(reference6);

  DolbyTHDDecoder decoder;
  RequestOutput(decoder, 2);
  const std::vector<uint8_t> ours = DecodeAll(decoder, FrameAccessUnits(ReadFile(path)));
  EXPECT_TRUE(decoder.DownMixing());
  ASSERT_EQ(ours.size(), expected.size() * 3);
  // The stream is silent: the down-mix is, and nothing left in the buffers shows through.
  int worst = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    worst = std::max(worst, std::abs(LoadSample<3>(&ours[3 * i]) - expected[i]));
  }
  EXPECT_LE(worst, 1);
}

bool IsMajorSyncAU(const std::vector<uint8_t>& au) {
  return au.size() >= 8 && LoadBigEndian32(&au[4]) >> 1 == 0xF8726FBA >> 1;
}

// Damage to one access unit loses that unit and those after it up to the next major sync; every
// other unit comes out as it does from the clean stream, and nothing else ever does.
TEST(ThdDecoder, DamageIsLostUpToTheNextMajorSyncAndNothingStaleComesOut) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  for (const char* name : {"truehd/androidx_71_48k.thd", "mlp/truehdd_6ch_2substreams.mlp"}) {
    SCOPED_TRACE(name);
    const auto aus = FrameAccessUnits(ReadFile(*folder + "/" + name));
    ASSERT_GT(aus.size(), 40u);
    const uint32_t channels =
        IsMajorSyncAU(aus[0]) && LoadBigEndian32(&aus[0][4]) == 0xF8726FBA ? 8 : 6;
    auto decode_each = [&](const std::vector<std::vector<uint8_t>>& units) {
      DolbyTHDDecoder decoder;
      RequestOutput(decoder, channels);
      std::vector<std::vector<uint8_t>> pcm;
      std::vector<uint8_t> out(160 * 8 * 3);
      for (const auto& au : units) {
        std::fill(out.begin(), out.end(), 0x5A);
        uint32_t length = static_cast<uint32_t>(out.size());
        decoder.Decode(au.data(), uint32_t(au.size()), out.data(), &length, nullptr);
        pcm.emplace_back(out.begin(), out.begin() + length);
      }
      return pcm;
    };
    const auto clean = decode_each(aus);
    std::mt19937 random(7);
    for (int trial = 0; trial < 12; ++trial) {
      const size_t hit = 1 + random() % (aus.size() - 2);
      auto damaged = aus;
      damaged[hit][random() % damaged[hit].size()] ^= static_cast<uint8_t>(1 + random() % 255);
      const auto pcm = decode_each(damaged);
      size_t resume = hit + 1;
      while (resume < aus.size() && !IsMajorSyncAU(aus[resume])) ++resume;
      for (size_t i = 0; i < aus.size(); ++i) {
        const bool must_match = i < hit || i >= resume;
        if (must_match) {
          EXPECT_EQ(pcm[i], clean[i]) << "unit " << i << " after damage to " << hit;
        } else {
          EXPECT_TRUE(pcm[i].empty() || pcm[i] == clean[i])
              << "unit " << i << " after damage to " << hit;
        }
      }
    }
  }
}

// Where one stream is joined to another, the first lossless check after the joint fails: the
// finding is recorded, and decoding goes on without waiting for a restart.
TEST(ThdDecoder, AFailedLosslessCheckIsRecordedAndDecodingGoesOn) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::string path = *folder + "/truehd/truehdd_stereo_48k.thd";
  auto stream = ReadFile(path);
  ASSERT_FALSE(stream.empty());
  const auto once = FfmpegPcm24(path, "");
  ASSERT_FALSE(once.empty());
  const auto copy = stream;
  stream.insert(stream.end(), copy.begin(), copy.end());

  DolbyTHDDecoder decoder;
  RequestOutput(decoder, 2);
  const auto ours = DecodeAll(decoder, FrameAccessUnits(stream));
  EXPECT_TRUE(ThdCoreAccumulatedErrors(*decoder.Context()) & kThdLosslessCheckFailed);
  std::vector<uint8_t> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(ours.size(), twice.size());
  EXPECT_TRUE(ours == twice);
}

// The major-sync check word: the remainder of the bits from the format sync up to the check word,
// divided by x^16 + x^5 + x^3 + x^2 + 1, the register starting at 0.
uint16_t MajorSyncCrc(ConstBytes bytes) {
  uint32_t reg = 0;
  for (const uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      reg = reg << 1 | (byte >> bit & 1);
      if (reg & 0x10000) reg ^= 0x1002D;
    }
  }
  return static_cast<uint16_t>(reg);
}

// Raises the peak data rate of a major sync to the field's largest value, past every format's
// limit, and writes the check word again. Answers false when the old check word does not hold.
bool RaisePeakDataRate(std::vector<uint8_t>& au) {
  constexpr size_t kFormatSync = 4, kPeakRate = 18, kChannelMeaningEnd = 30;
  size_t crc_at = kChannelMeaningEnd;
  const bool truehd = LoadBigEndian32(&au[kFormatSync]) == 0xF8726FBA;
  if (truehd && (au[kChannelMeaningEnd - 1] & 1)) crc_at += 2 * ((au[crc_at] >> 4) + 1);
  const ConstBytes covered(&au[kFormatSync], crc_at - kFormatSync);
  if (MajorSyncCrc(covered) != (au[crc_at] << 8 | au[crc_at + 1])) return false;
  au[kPeakRate] |= 0x7F;
  au[kPeakRate + 1] = 0xFF;
  const uint16_t crc = MajorSyncCrc(covered);
  au[crc_at] = static_cast<uint8_t>(crc >> 8);
  au[crc_at + 1] = static_cast<uint8_t>(crc);
  return true;
}

// A peak data rate above the format's limit is only recorded: every presentation of every real
// stream comes out as from the stream as it was, bit for bit. (One of them is silent throughout.)
TEST(ThdDecoder, APeakDataRateAboveTheLimitIsRecordedAndNothingIsDropped) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  for (const char* name :
       {"truehd/androidx_71_48k.thd", "truehd/channel_id_71_96k.thd", "truehd/truehdd_8ch_192k.thd",
        "truehd/truehdd_atmos_bed.thd", "truehd/truehdd_stereo_48k.thd",
        "mlp/truehdd_6ch_1substream.mlp", "mlp/truehdd_6ch_2substreams.mlp"}) {
    SCOPED_TRACE(name);
    const auto aus = FrameAccessUnits(ReadFile(*folder + "/" + name));
    ASSERT_FALSE(aus.empty());
    auto raised = aus;
    size_t syncs = 0;
    for (auto& au : raised) {
      if (!IsMajorSyncAU(au)) continue;
      ASSERT_TRUE(RaisePeakDataRate(au)) << "unit " << &au - raised.data();
      ++syncs;
    }
    ASSERT_GT(syncs, 0u);
    int sounding = 0;
    for (uint32_t channels : {2u, 6u, 8u}) {
      DolbyTHDDecoder clean_decoder, raised_decoder;
      RequestOutput(clean_decoder, channels);
      RequestOutput(raised_decoder, channels);
      const auto clean = DecodeAll(clean_decoder, aus);
      ASSERT_FALSE(clean.empty()) << channels;
      sounding += std::any_of(clean.begin(), clean.end(), [](uint8_t b) { return b != 0; });
      const auto ours = DecodeAll(raised_decoder, raised);
      EXPECT_TRUE(ThdCoreAccumulatedErrors(*raised_decoder.Context()) & kThdPeakRateExceeded);
      EXPECT_FALSE(ThdCoreAccumulatedErrors(*clean_decoder.Context()) & kThdPeakRateExceeded);
      EXPECT_EQ(ours.size(), clean.size()) << channels;
      EXPECT_TRUE(ours == clean) << channels;
    }
    EXPECT_TRUE(sounding > 0 || std::string(name) == "mlp/truehdd_6ch_1substream.mlp");
  }
}

// A length field damaged in the stream itself: the framing and the decoder together give the clean
// output up to the damaged unit and again from the next major sync, and nothing in between.
TEST(ThdDecoder, AfterDamagedFramingOutputResumesAtTheNextMajorSync) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const auto stream = ReadFile(*folder + "/truehd/androidx_71_48k.thd");
  ASSERT_FALSE(stream.empty());
  const auto aus = FrameAccessUnits(stream);
  auto decode = [](const std::vector<std::vector<uint8_t>>& units) {
    DolbyTHDDecoder decoder;
    RequestOutput(decoder, 8);
    return DecodeAll(decoder, units);
  };
  for (size_t hit : {size_t{5}, size_t{40}, size_t{77}}) {
    ASSERT_LT(hit, aus.size());
    size_t offset = 0, resume = hit + 1;
    for (size_t i = 0; i < hit; ++i) offset += aus[i].size();
    while (resume < aus.size() && !IsMajorSyncAU(aus[resume])) ++resume;
    auto damaged = stream;
    damaged[offset] ^= 0x05;  // the length field's top bits
    const std::vector<std::vector<uint8_t>> head(aus.begin(), aus.begin() + hit);
    const std::vector<std::vector<uint8_t>> tail(aus.begin() + resume, aus.end());
    std::vector<uint8_t> expected = decode(head);
    // The tail decodes as it does in the whole stream: take it from there.
    const auto whole = decode(aus);
    const size_t tail_bytes = decode(tail).size();
    expected.insert(expected.end(), whole.end() - tail_bytes, whole.end());
    const auto ours = decode(FrameAccessUnits(damaged));
    EXPECT_EQ(ours.size(), expected.size()) << "damage at unit " << hit;
    EXPECT_TRUE(ours == expected) << "damage at unit " << hit;
  }
}

// Damage anywhere in a framed stream: every unit decodes within its output, whatever it holds.
TEST(ThdDecoder, RandomDamageThroughTheFramingStaysWithinBounds) {
  const auto folder = StreamsFolder();
  if (!folder) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const auto stream = ReadFile(*folder + "/truehd/truehdd_atmos_bed.thd");
  ASSERT_FALSE(stream.empty());
  std::mt19937 random(11);
  for (int trial = 0; trial < 20; ++trial) {
    auto damaged = stream;
    for (int hits = 0; hits < 40; ++hits)
      damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    for (uint32_t channels : {2u, 6u, 8u}) {
      DolbyTHDDecoder decoder;
      RequestOutput(decoder, channels, 16);
      std::vector<uint8_t> out(160 * channels * 2);
      for (const auto& au : FrameAccessUnits(damaged)) {
        uint32_t length = static_cast<uint32_t>(out.size());
        decoder.Decode(au.data(), uint32_t(au.size()), out.data(), &length, nullptr);
        ASSERT_LE(length, out.size());
        ASSERT_EQ(length % (channels * 2), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace kelto::testing
