#include "codecs/ac3/ddplus_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "codecs/ac3/ac3_au_assembler.h"
#include "support/channel_mask.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/codecs/tone_check.h"

namespace kelto {
namespace {

using namespace kelto::testing;

void Request(DDPlusCore& decoder, uint32_t channels, uint32_t mask, uint32_t bits = 16) {
  decoder.SetProperty(DecProp_Channels, channels);
  decoder.SetProperty(DecProp_BitsPerSample, bits);
  decoder.SetProperty(DecProp_ChannelMask, mask);
}

// Decodes every AU; a failed one fails the test.
std::vector<uint8_t> DecodeAll(DDPlusCore& decoder, const std::vector<CountedPtr<AUBase>>& aus) {
  std::vector<uint8_t> pcm;
  std::vector<uint8_t> out(1536 * 8 * 3);
  for (const auto& au : aus) {
    uint32_t length = static_cast<uint32_t>(out.size());
    if (!decoder.DecodeThroughChain(*au, out.data(), &length)) {
      ADD_FAILURE() << "an AU did not decode";
      break;
    }
    pcm.insert(pcm.end(), out.begin(), out.begin() + length);
  }
  return pcm;
}

TEST(DDPlusCore, OutputModesFollowTheRequestedSpeakers) {
  struct Case {
    uint32_t mask, mode;
  };
  for (auto c : {Case{0x3, 2},  Case{0x7, 3},   Case{0x103, 4}, Case{0x403, 4}, Case{0x33, 6},
                 Case{0x3F, 7}, Case{0x63F, 7}, Case{0xFF, 7},  Case{0x4, 1},   Case{0x1, 1},
                 Case{0xB, 2},  Case{0x10F, 5}, Case{0x13F, 7}, Case{0, 0},     Case{0xF, 3},
                 Case{0x3B, 6}, Case{0x1B, 4},  Case{0x5, 3},   Case{0x9, 1},   Case{0x43, 2}}) {
    EXPECT_EQ(DDPlusCore::OutputMode(c.mask), c.mode) << std::hex << c.mask;
  }
}

TEST(DDPlusCore, ConvertsWithRoundingAndClipping) {
  struct Case {
    double x;
    uint32_t bits;
    std::vector<uint8_t> bytes;
  };
  for (const auto& c : {Case{1.0, 16, {0xFF, 0x7F}}, Case{-1.0, 16, {0x00, 0x80}},
                        Case{0.25, 16, {0x00, 0x20}}, Case{-2.0, 16, {0x00, 0x80}},
                        Case{NAN, 16, {0x00, 0x80}}, Case{0.5, 24, {0x00, 0x00, 0x40}},
                        Case{0.5, 20, {0x00, 0x00, 0x40}}, Case{-1.5 / 32768, 16, {0xFF, 0xFF}},
                        Case{1.0, 24, {0xFF, 0xFF, 0x7F}}, Case{1.0, 20, {0xF0, 0xFF, 0x7F}}}) {
    const double sample = c.x;
    std::array<const double*, DDPlusCore::kOutputSlots> table{&sample};
    std::vector<uint8_t> out(4, 0xAA);
    const auto written = DDPlusCore::ConvertToPCM(table, 1, 1, c.bits, 1.0, out.data());
    ASSERT_EQ(written, c.bytes.size()) << c.x;
    out.resize(*written);
    EXPECT_EQ(out, c.bytes) << c.x << " at " << c.bits;
  }
  const double sample = 0.5;
  std::array<const double*, DDPlusCore::kOutputSlots> table{&sample};
  uint8_t out[4];
  EXPECT_FALSE(DDPlusCore::ConvertToPCM(table, 1, 1, 32, 1.0, out));
  EXPECT_FALSE(DDPlusCore::ConvertToPCM(table, 2, 1, 16, 1.0, out));  // no buffer for channel 2
}

// `samples` frames of up to eight channels at each width, against the rule worked out here.
void ExpectEveryChannelInItsPlace(uint32_t samples) {
  SCOPED_TRACE(::testing::Message() << samples << " frames");
  constexpr uint8_t kGuard = 0x5A;
  std::vector<std::vector<double>> channels(DDPlusCore::kOutputSlots);
  std::array<const double*, DDPlusCore::kOutputSlots> table{};
  for (uint32_t c = 0; c < DDPlusCore::kOutputSlots; ++c) {
    for (uint32_t i = 0; i < samples; ++i) {
      channels[c].push_back(std::sin(0.01 * (i + 1) * (c + 1)) * (c == 3 ? 1.5 : 0.9));
    }
    table[c] = channels[c].data();
  }
  for (const uint32_t bits : {16u, 20u, 24u}) {
    const uint32_t width = bits == 16 ? 2 : 3;
    for (const uint32_t count : {1u, 2u, 3u, 4u, 6u, 8u}) {
      const size_t bytes = size_t{samples} * count * width;
      std::vector<uint8_t> out(bytes + 8, kGuard);
      ASSERT_EQ(DDPlusCore::ConvertToPCM(table, count, samples, bits, 0.8, out.data()), bytes);
      const double top = double(1 << (bits - 1));
      for (uint32_t i = 0; i < samples; ++i) {
        for (uint32_t c = 0; c < count; ++c) {
          const double v = std::clamp(std::floor(0.8 * top * channels[c][i] + 0.5), -top, top - 1);
          const auto expected = static_cast<int32_t>(v) * (1 << (24 - (bits == 16 ? 24 : bits)));
          const uint8_t* at = out.data() + (size_t{i} * count + c) * width;
          const int32_t got = width == 2
                                  ? int16_t(at[0] | at[1] << 8)
                                  : int32_t(uint32_t(at[0] | at[1] << 8 | at[2] << 16) << 8) >> 8;
          ASSERT_EQ(got, expected)
              << bits << " bits, " << count << " channels, frame " << i << " channel " << c;
        }
      }
      EXPECT_EQ(std::vector<uint8_t>(out.begin() + bytes, out.end()),
                std::vector<uint8_t>(8, kGuard))
          << bits << " bits, " << count << " channels";
    }
  }
}

// Every channel of every frame lands in its place, across the blocks that the conversion takes a
// time, and nothing past the last frame is written, whether the last block ends on a step of the
// wide interleaving or not.
TEST(DDPlusCore, ConvertsEveryChannelIntoItsPlaceAndNothingBeyond) {
  for (const uint32_t samples : {1536u - 5, 1536u}) ExpectEveryChannelInItsPlace(samples);
}

TEST(DDPlusCore, NegotiatesFewerChannelsAndOtherWidthsButNotOtherRates) {
  DDPlusCore decoder(1.0);
  const AudioFormatRecord in{6, 48000, 16, 1536, 0x3F};
  AudioFormatRecord out;
  EXPECT_TRUE(decoder.NegotiateOutputFormat(in, {2, 48000, 24, 1536, 0x3}, out));
  EXPECT_EQ(out, (AudioFormatRecord{2, 48000, 24, 1536, 0x3}));
  EXPECT_FALSE(decoder.NegotiateOutputFormat(in, {8, 48000, 16, 1536, 0x63F}, out));
  EXPECT_FALSE(decoder.NegotiateOutputFormat(in, {6, 44100, 16, 1536, 0x3F}, out));
  const AudioFormatRecord stereo{2, 48000, 16, 1536, 0x3};
  EXPECT_FALSE(decoder.NegotiateOutputFormat(stereo, {6, 48000, 16, 1536, 0x3F}, out));
  decoder.SetProperty(DecProp_DPL2, 1);
  EXPECT_TRUE(decoder.NegotiateOutputFormat(stereo, {6, 48000, 16, 1536, 0x3F}, out));
}

TEST(DDPlusCore, RefusesAnOutputThatDoesNotFit) {
  const auto path = StreamPath("ac3/frame337_51.ac3");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadFile(*path);
  AC3AUAssembler assembler(false);
  const auto aus = TakeAllAUs(assembler, ConstBytes(stream).first(20000));
  ASSERT_FALSE(aus.empty());
  DDPlusCore decoder(1.0);
  Request(decoder, 6, 0x3F);
  std::vector<uint8_t> out(1536 * 12 + 1);
  uint32_t length = 1536 * 12 - 1;
  out[length] = 0x5A;
  EXPECT_FALSE(decoder.DecodeThroughChain(*aus[0], out.data(), &length));
  EXPECT_EQ(out[1536 * 12 - 1], 0x5A);
  // Bytes that are no frame give nothing.
  std::vector<uint8_t> damaged(aus[0]->GetData().begin(), aus[0]->GetData().end());
  std::fill(damaged.begin() + 10, damaged.end(), 0x55);
  AC3AU bad(AUBase(MakeCounted<BufferContainer>(ConstBytes(damaged)), {}, aus[0]->Format()),
            static_cast<const AC3AU&>(*aus[0]).GetFrameInfo());
  length = static_cast<uint32_t>(out.size());
  EXPECT_FALSE(decoder.DecodeThroughChain(bad, out.data(), &length));
}

// Every frame, at the stream's own layout, within 1 LSB of ffmpeg's decode.
TEST(DDPlusCore, RealStreamsDecodeAsFfmpegDecodesThem) {
  for (const char* name :
       {"ac3/frame337_51.ac3", "ac3/frame337_51_byteswapped.ac3", "ac3/classical_20_192k.ac3",
        "ac3/classical_51_44k1.ac3", "ac3/channel_id_51.ac3", "ac3/frame337_acmod_1_0.ac3",
        "ac3/frame337_acmod_2_1.ac3", "ac3/frame337_acmod_3_1.ac3", "eac3/frame337_51.ec3",
        "eac3/androidx_51_1blk.ec3", "eac3/maxframe_51_3blk.ec3"}) {
    const auto path = StreamPath(name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    std::vector<uint8_t> stream = ReadFile(*path);
    std::string reference_input = *path;
    if (std::string(name).find("byteswapped") != std::string::npos) {
      std::vector<uint8_t> turned = stream;
      for (size_t i = 0; i + 1 < turned.size(); i += 2) std::swap(turned[i], turned[i + 1]);
      reference_input = TempPath("swapped_back.ac3");
      WriteFile(reference_input, turned);
    }
    const auto reference = RunCommand("ffmpeg -v quiet -i " + reference_input + " -f s16le -");
    if (!reference) GTEST_SKIP() << "no ffmpeg here";

    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_FALSE(aus.empty()) << name;
    DDPlusCore decoder(1.0);
    const AudioFormatRecord& format = aus[0]->Format();
    Request(decoder, format.channels, format.channelMask);
    const std::vector<int16_t> ours = AsSamples16(DecodeAll(decoder, aus));
    const std::vector<int16_t> theirs = AsSamples16(*reference);
    EXPECT_EQ(ours.size(), theirs.size()) << name;
    EXPECT_LE(MaxDifference(ours, theirs), 1) << name;
  }
}

// The library's own single-precision samples, converted where a channel is one decoded channel,
// give the same PCM as the doubles they widen to, which the matrix stages' settings put in the
// buffers first (a 3/2 source is neither up-mixed nor extracted into a 5.1 output).
TEST(DDPlusCore, ChannelsReadInPlaceGiveThePcmOfTheirDoubles) {
  for (const char* name : {"ac3/channel_id_51.ac3", "eac3/frame337_51.ec3"}) {
    const auto path = StreamPath(name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const std::vector<uint8_t> stream = ReadFile(*path);
    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_FALSE(aus.empty()) << name;
    for (const uint32_t bits : {16u, 24u}) {
      std::vector<uint8_t> pcm[2];
      for (const uint32_t buffered : {0u, 1u}) {
        DDPlusCore decoder(0.9);
        decoder.SetProperty(DecProp_DPL2, buffered);
        decoder.SetProperty(DecProp_DDEX, buffered);
        Request(decoder, 6, kLayout5_1, bits);
        pcm[buffered] = DecodeAll(decoder, aus);
      }
      ASSERT_FALSE(pcm[0].empty()) << name;
      EXPECT_TRUE(pcm[0] == pcm[1]) << name << " at " << bits << " bits";
    }
  }
}

// A stream with substreams plays its first programme: the independent frames of substream 0, as
// ffmpeg decodes those frames alone.
TEST(DDPlusCore, SubstreamStreamsPlayTheirFirstProgramme) {
  for (const char* name :
       {"eac3/frame337_71_dependent.ec3", "eac3/frame337_3_independent_substreams.ec3"}) {
    const auto path = StreamPath(name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const std::vector<uint8_t> stream = ReadFile(*path);
    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_FALSE(aus.empty());
    std::vector<uint8_t> first_programme;
    for (const auto& au : aus) {
      first_programme.insert(first_programme.end(), au->GetData().begin(), au->GetData().end());
    }
    const std::string file = TempPath("first_programme.ec3");
    WriteFile(file, first_programme);
    const auto reference = RunCommand("ffmpeg -v quiet -i " + file + " -f s16le -");
    if (!reference) GTEST_SKIP() << "no ffmpeg here";
    DDPlusCore decoder(1.0);
    Request(decoder, aus[0]->Format().channels, aus[0]->Format().channelMask);
    const std::vector<int16_t> ours = AsSamples16(DecodeAll(decoder, aus));
    const std::vector<int16_t> theirs = AsSamples16(*reference);
    EXPECT_EQ(ours.size(), theirs.size()) << name;
    EXPECT_LE(MaxDifference(ours, theirs), 1) << name;
  }
}

// The request that the filter's output rules make of a stream under an output setting.
AudioFormatRecord RequestUnder(uint32_t setting, const AudioFormatRecord& stream) {
  FilterSettings settings;
  settings.OutputSetting = setting;
  settings.SPDIFMode = 0;
  InputFormat input;
  input.streamType = StreamType::kAc3;
  const OutputRuleInputs rules{settings, input, stream, CapChannels(settings, 8)};
  const uint32_t channels = ChooseOutputChannels(rules);
  return {channels, stream.sampleRate, 16, stream.samplesPerBlock,
          ChooseOutputChannelMask(rules, channels)};
}

// Each speaker of each source layout reaches its own output speaker when the output has it, or
// is mixed audibly into the others; no full-range speaker reaches the LFE.
TEST(DDPlusCore, EverySourceSpeakerReachesTheOutputUnderEverySetting) {
  struct Source {
    const char* layout;
    uint32_t source_mask;  // ffmpeg's speakers
    uint32_t stream_mask;  // as the stream announces them
  };
  for (auto source : {Source{"mono", 0x4, 0x4}, Source{"stereo", 0x3, 0x3},
                      Source{"3.0(back)", 0x103, 0x103}, Source{"4.0", 0x107, 0x107},
                      Source{"5.0(side)", 0x607, 0x37}, Source{"5.1(side)", 0x60F, 0x3F}}) {
    if (!StreamPath("")) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const auto made =
        FfmpegToneStream(source.layout, source.source_mask, "-c:a ac3 -b:a 448k -f ac3",
                         std::string("tones_") + source.layout + ".ac3");
    if (!made) GTEST_SKIP() << "no ffmpeg here";
    const std::vector<uint8_t>& stream = *made;
    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_GT(aus.size(), 20u);
    ASSERT_EQ(aus[0]->Format().channelMask, source.stream_mask);

    for (uint32_t code = 0; code < kOutputSettingCount; ++code) {
      const AudioFormatRecord request = RequestUnder(code, aus[0]->Format());
      const uint32_t channels = request.channels, mask = request.channelMask;
      ASSERT_EQ(ChannelMaskBitCount(mask), channels);
      DDPlusCore decoder(1.0);
      decoder.SetProperty(DecProp_StereoSurround, code == kOutputStereoSurround);
      Request(decoder, channels, mask);
      const std::vector<int16_t> pcm = AsSamples16(DecodeAll(decoder, aus));
      const size_t first = 1536 * 4, count = 48000 / 2;
      ASSERT_GE(pcm.size() / channels, first + count);

      std::string where = source.layout;
      where += " under setting ";
      where += std::to_string(code);
      ExpectEverySpeakerHeard(pcm, mask, source.stream_mask, first, count, where);
    }
  }
}

// Where a source speaker belongs in an output: its own speaker, and for a coded surround the
// speakers of either surround pair on its side (a single back centre: both pairs).
uint32_t HomeSpeakers(uint32_t speaker, uint32_t output) {
  constexpr uint32_t kLeftSurrounds = kSpeakerBackLeft | kSpeakerSideLeft;
  constexpr uint32_t kRightSurrounds = kSpeakerBackRight | kSpeakerSideRight;
  if (speaker & kLeftSurrounds) return output & kLeftSurrounds;
  if (speaker & kRightSurrounds) return output & kRightSurrounds;
  if (speaker == kSpeakerBackCentre && !(output & speaker)) {
    return output & (kLeftSurrounds | kRightSurrounds);
  }
  return output & speaker;
}

// Each source speaker's tone, as ffmpeg decodes it in the source's own layout (`reference`, of the
// speakers of `source`), against where it lands in `pcm` (of the speakers of `output`): at home
// (a single surround spread over a pair: their sum) within 3 dB of ffmpeg's level, or only
// audibly when another speaker is folded, and nowhere else above -20 dB of it; where the output
// has no home for it, folded audibly into the front pair and nowhere else.
void ExpectEverySpeakerInItsPlace(const std::vector<int16_t>& pcm, uint32_t output,
                                  const std::vector<int16_t>& reference, uint32_t source,
                                  const std::string& where) {
  const size_t first = 1536 * 4, count = 48000 / 2;
  const uint32_t channels = ChannelMaskBitCount(output);
  ASSERT_GE(pcm.size() / channels, first + count) << where;
  // A fold lowers the speakers it mixes into, so that their sum does not clip.
  bool folding = false;
  for (uint32_t rest = source & ~kSpeakerLfe; rest; rest &= rest - 1) {
    folding |= HomeSpeakers(LowestSpeaker(rest), output) == 0;
  }
  const double lowest = folding ? 0.1 : 1 / std::sqrt(2.0);
  for (uint32_t rest = source; rest; rest &= rest - 1) {
    const uint32_t speaker = LowestSpeaker(rest);
    const double frequency = ToneFrequency(speaker);
    const double level =
        ToneAmplitude(reference, ChannelMaskBitCount(source), ChannelIndex(source, speaker),
                      frequency, 48000, first, count);
    ASSERT_GT(level, 0.05) << where << ": ffmpeg's decode lacks speaker " << speaker;
    const uint32_t home = HomeSpeakers(speaker, output);
    const bool spread = ChannelMaskBitCount(home) > 1 && speaker == kSpeakerBackCentre;
    // A speaker without a home folds into the front pair, as A/52's down-mix folds it.
    const uint32_t fold =
        (output & kFrontPair) ? output & kFrontPair : output & kSpeakerFrontCentre;
    double at_home = 0, folded = 0;
    uint32_t c = 0;
    for (uint32_t out = output; out; out &= out - 1, ++c) {
      const uint32_t at = LowestSpeaker(out);
      const double a = ToneAmplitude(pcm, channels, c, frequency, 48000, first, count);
      const std::string what = where + ": speaker " + std::to_string(speaker) + " in " +
                               std::to_string(at) + " at " + std::to_string(a);
      if (at & home) {
        at_home += a * a;
        if (!spread) {
          EXPECT_GT(a, level * lowest) << what;
          EXPECT_LT(a, level * std::sqrt(2.0)) << what;
        }
      } else if (!home && (at & fold) && speaker != kSpeakerLfe) {
        folded += a * a;
      } else {
        EXPECT_LT(a, level / 10) << what;
      }
    }
    if (spread) {
      EXPECT_GT(std::sqrt(at_home), level * lowest) << where << ": " << speaker;
      EXPECT_LT(std::sqrt(at_home), level * std::sqrt(2.0)) << where << ": " << speaker;
    }
    if (!home && speaker != kSpeakerLfe) {
      EXPECT_GT(std::sqrt(folded), level / 10) << where << ": lost speaker " << speaker;
    }
  }
}

// ffmpeg's encoders make each source; the request is the output rules' for the setting, or a
// mask of its own. A centre is not folded into the fronts when the output has one, a surround
// pair lands on a surround pair, a speaker with no place of its own is folded rather than played
// from another speaker's place, and a mono programme plays from the centre where there is one.
TEST(DDPlusCore, EachSpeakerPlaysInItsOwnPlaceAsFfmpegDecodesIt) {
  constexpr uint32_t kAsked = ~0u;  // not a setting: the mask is requested as it stands
  struct Case {
    const char* codec;
    const char* layout;  // ffmpeg's
    uint32_t speakers;   // of ffmpeg's layout
    uint32_t setting;
    uint32_t mask;  // the request
    uint32_t virtual_speakers = 0;
  };
  for (const Case& c :
       {Case{"ac3", "3.1", 0xF, kOutputSurroundLfe, 0xF}, Case{"ac3", "3.1", 0xF, kOutput5_1, 0xF},
        Case{"ac3", "3.1", 0xF, kOutput7_1, 0xF}, Case{"eac3", "3.1", 0xF, kOutput5_1, 0xF},
        Case{"ac3", "4.1", 0x10F, kOutput4_1, 0x3B}, Case{"eac3", "4.1", 0x10F, kOutput4_1, 0x3B},
        Case{"ac3", "5.1(side)", 0x60F, kAsked, 0x3B},
        Case{"ac3", "3.0(back)", 0x103, kOutput5_1, 0x33},
        Case{"ac3", "3.0(back)", 0x103, kOutput7_1Wide, 0x33},
        Case{"ac3", "FC+LFE", 0xC, kOutputSurround, 0x5},
        Case{"ac3", "FC+LFE", 0xC, kOutput2_1, 0xB},
        Case{"ac3", "5.1(side)", 0x60F, kOutput5_1, 0x3F},
        // Layouts whose places the virtual speakers cannot fill are decoded.
        Case{"ac3", "5.1(side)", 0x60F, kOutput2_1, 0xB, 1},
        Case{"ac3", "5.1(side)", 0x60F, kOutputQuad, 0x33, 2},
        Case{"ac3", "5.1(side)", 0x60F, kOutput4_1, 0x3B, 1},
        Case{"ac3", "4.0", 0x107, kOutputSurround, 0x107, 2}}) {
    if (!StreamPath("")) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    std::string where = std::string(c.codec) + " " + c.layout + " as " + std::to_string(c.mask) +
                        " with virtual speakers " + std::to_string(c.virtual_speakers);
    const std::string name = std::string("place_") + c.codec + "_" + std::to_string(c.speakers);
    const std::string encoder = std::string("-c:a ") + c.codec + " -b:a 448k -f " + c.codec;
    const auto made = FfmpegToneStream(c.layout, c.speakers, encoder, name);
    if (!made) GTEST_SKIP() << "no ffmpeg here";
    const auto reference = RunCommand("ffmpeg -v quiet -i '" + TempPath(name) + "' -f s16le -");
    ASSERT_TRUE(reference) << where;
    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, *made);
    ASSERT_GT(aus.size(), 20u) << where;
    const uint32_t mask =
        c.setting == kAsked ? c.mask : RequestUnder(c.setting, aus[0]->Format()).channelMask;
    ASSERT_EQ(mask, c.mask) << where;
    DDPlusCore decoder(1.0);
    decoder.SetProperty(DecProp_DVS, c.virtual_speakers);
    decoder.SetProperty(DecProp_SampleRate, 48000);
    Request(decoder, ChannelMaskBitCount(mask), mask);
    ExpectEverySpeakerInItsPlace(AsSamples16(DecodeAll(decoder, aus)), mask,
                                 AsSamples16(*reference), c.speakers, where);
  }
}

// With the LFE switched off while playing, the LFE slot of the output falls silent at once; it
// neither keeps nor repeats the last LFE block.
TEST(DDPlusCore, SwitchingTheLfeOffSilencesItsSlot) {
  if (!StreamPath("")) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const auto made = FfmpegToneStream("5.1(side)", 0x60F, "-c:a ac3 -b:a 448k -f ac3", "lfe.ac3");
  if (!made) GTEST_SKIP() << "no ffmpeg here";
  AC3AUAssembler assembler(false);
  const auto aus = TakeAllAUs(assembler, *made);
  ASSERT_GT(aus.size(), 20u);
  const auto middle = aus.begin() + 10;
  DDPlusCore decoder(1.0);
  Request(decoder, 6, kLayout5_1);
  const std::vector<int16_t> before =
      AsSamples16(DecodeAll(decoder, std::vector<CountedPtr<AUBase>>(aus.begin(), middle)));
  // As the filter reconfigures: the layout first, then the LFE option.
  Request(decoder, 6, kLayout5_1);
  decoder.SetProperty(DecProp_LFEType, 0);
  const std::vector<int16_t> after =
      AsSamples16(DecodeAll(decoder, std::vector<CountedPtr<AUBase>>(middle, aus.end())));
  const uint32_t lfe = ChannelIndex(kLayout5_1, kSpeakerLfe);
  auto loudest = [&](const std::vector<int16_t>& pcm) {
    int peak = 0;
    for (size_t i = lfe; i < pcm.size(); i += 6) peak = std::max(peak, std::abs(int{pcm[i]}));
    return peak;
  };
  EXPECT_GT(loudest(before), 1000);
  EXPECT_EQ(loudest(after), 0);
  // The other speakers play on.
  EXPECT_GT(ToneAmplitude(after, 6, 0, ToneFrequency(kSpeakerFrontLeft), 48000, 1536, 12000), 0.05);
}

// A stream played again after a flush, as after a seek or a stop, starts as it does on a new
// decoder: nothing of the frames before the flush reaches it, neither through the library's
// overlap nor through the up-mix.
TEST(DDPlusCore, AFlushedDecoderStartsAsANewOne) {
  struct Case {
    const char* name;
    uint32_t channels, mask;
    bool upmix;
  };
  for (auto c : {Case{"ac3/classical_51_44k1.ac3", 6, kLayout5_1, false},
                 Case{"eac3/maxframe_51_3blk.ec3", 2, kLayoutStereo, false},
                 Case{"ac3/classical_20_192k.ac3", 2, kLayoutStereo, false},
                 Case{"ac3/classical_20_192k.ac3", 6, kLayout5_1, true}}) {
    const auto path = StreamPath(c.name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const std::vector<uint8_t> stream = ReadFile(*path);
    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_GE(aus.size(), 8u) << c.name;
    // Each stream starts quieter than its middle.
    const std::vector<CountedPtr<AUBase>> start(aus.begin(), aus.begin() + 3);
    const auto half = aus.begin() + static_cast<ptrdiff_t>(aus.size() / 2);
    const std::vector<CountedPtr<AUBase>> middle(half,
                                                 half + std::min<ptrdiff_t>(20, aus.end() - half));

    auto make = [&] {
      auto decoder = std::make_unique<DDPlusCore>(1.0);
      decoder->SetProperty(DecProp_DPL2, c.upmix);
      Request(*decoder, c.channels, c.mask);
      return decoder;
    };
    const std::vector<uint8_t> fresh = DecodeAll(*make(), start);
    const auto played = make();
    DecodeAll(*played, middle);
    played->Flush();
    played->Reset();
    const std::vector<uint8_t> again = DecodeAll(*played, start);
    ASSERT_EQ(again.size(), fresh.size()) << c.name;
    EXPECT_EQ(MaxDifference(AsSamples16(again), AsSamples16(fresh)), 0) << c.name;
  }
}

}  // namespace
}  // namespace kelto

namespace kelto {
namespace {

using namespace kelto::testing;

// A tone matrix-encoded to one direction comes out of the up-mix at least 20 dB stronger there
// than in the opposite speaker, once the steering has settled.
TEST(DDPlusCoreMatrix, UpmixSteersEachDirectionToItsSpeaker) {
  if (!StreamPath("")) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  struct Case {
    const char* name;
    const char* left;
    const char* right;
    uint32_t strong, weak;  // output speakers
  };
  for (auto c : {Case{"centre", "0.3", "0.3", kSpeakerFrontCentre, kSpeakerBackLeft},
                 Case{"surround", "0.3", "-0.3", kSpeakerBackLeft, kSpeakerFrontCentre},
                 Case{"left", "0.3", "0", kSpeakerFrontLeft, kSpeakerFrontRight},
                 Case{"right", "0", "0.3", kSpeakerFrontRight, kSpeakerFrontLeft}}) {
    const std::string file = TempPath(std::string("matrix_") + c.name + ".ac3");
    const std::string tone = "sin(2*PI*700*t)";
    std::string command = "ffmpeg -v quiet -y -f lavfi -i \"aevalsrc=";
    command.append(c.left).append("*").append(tone).append("|");
    command.append(c.right).append("*").append(tone);
    command += ":s=48000:d=3\" -c:a ac3 -b:a 384k -f ac3 '" + file + "' && echo ok";
    const auto made = RunCommand(command);
    if (!made) GTEST_SKIP() << "no ffmpeg here";
    const std::vector<uint8_t> stream = ReadFile(file);
    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_GT(aus.size(), 80u);
    DDPlusCore decoder(1.0);
    decoder.SetProperty(DecProp_DPL2, 1);
    Request(decoder, 6, kLayout5_1);
    const std::vector<int16_t> pcm = AsSamples16(DecodeAll(decoder, aus));
    const size_t first = 48000 * 2, count = 24000;  // after two seconds
    ASSERT_GE(pcm.size() / 6, first + count);
    const double strong =
        ToneAmplitude(pcm, 6, ChannelIndex(kLayout5_1, c.strong), 700, 48000, first, count);
    const double weak =
        ToneAmplitude(pcm, 6, ChannelIndex(kLayout5_1, c.weak), 700, 48000, first, count);
    EXPECT_GT(strong, 10 * weak) << c.name << ": " << strong << " against " << weak;
  }
}

// Extraction of a back pair runs over each frame's own samples: one-block E-AC-3 frames give the
// back pair that the matrix decoder makes of the same surrounds fed 256 samples at a time.
TEST(DDPlusCoreMatrix, BackPairIsExtractedFromEachFramesOwnSamples) {
  const auto path = StreamPath("eac3/androidx_51_1blk.ec3");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadFile(*path);
  AC3AUAssembler assembler(false);
  auto aus = TakeAllAUs(assembler, stream);
  ASSERT_GT(aus.size(), 40u);

  // Without extraction, a 7.1 request carries the surround pair twice.
  DDPlusCore plain(1.0);
  Request(plain, 8, kLayout7_1, 24);
  const std::vector<uint8_t> surrounds = DecodeAll(plain, aus);
  DDPlusCore extracting(1.0);
  extracting.SetProperty(DecProp_DDEX, 1);
  Request(extracting, 8, kLayout7_1, 24);
  const std::vector<uint8_t> extracted = DecodeAll(extracting, aus);
  ASSERT_EQ(surrounds.size(), extracted.size());

  const size_t frames = surrounds.size() / 24;
  std::vector<double> left(frames), right(frames);
  for (size_t i = 0; i < frames; ++i) {
    left[i] = LoadSample<3>(&surrounds[i * 24 + 4 * 3]) / 8388608.0;
    right[i] = LoadSample<3>(&surrounds[i * 24 + 5 * 3]) / 8388608.0;
  }
  std::vector<double> back_left(frames), back_right(frames), new_left(frames), new_right(frames);
  MatrixSurroundDecoder reference;
  for (size_t at = 0; at + 256 <= frames; at += 256) {
    std::array<MatrixInput, MatrixSurroundDecoder::kInputs> in{};
    std::array<MatrixOutput, kMatrixColumns> out{};
    in[kMatrixLeft] = {std::span<const double>(&left[at], 256)};
    in[kMatrixRight] = {std::span<const double>(&right[at], 256)};
    out[kMatrixLeft] = {std::span<double>(&new_left[at], 256)};
    out[kMatrixRight] = {std::span<double>(&new_right[at], 256)};
    out[kMatrixLeftSurround] = {std::span<double>(&back_left[at], 256)};
    out[kMatrixRightSurround] = {std::span<double>(&back_right[at], 256)};
    reference.Run(in, out, MatrixOutputConfig::k2_2, 48000, 256);
  }
  int worst = 0;
  double loudest = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double expected[] = {new_left[i], new_right[i], back_left[i], back_right[i]};
    for (int k = 0; k < 4; ++k) {
      const int32_t ours = LoadSample<3>(&extracted[i * 24 + (4 + k) * 3]);
      worst = std::max(worst, std::abs(ours - int32_t(std::lround(expected[k] * 8388608.0))));
      loudest = std::max(loudest, std::fabs(expected[k]));
    }
  }
  EXPECT_GT(loudest, 0.01);                    // the back pair is not silence
  EXPECT_LE(worst, 512) << "in 24-bit steps";  // 2 LSB at 16 bits
}

// The virtual speakers render a 5.1 programme into two channels, and up-mix a stereo one first.
TEST(DDPlusCoreMatrix, VirtualSpeakersRenderTheRequestedChannels) {
  const auto path = StreamPath("ac3/channel_id_51.ac3");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadFile(*path);
  AC3AUAssembler assembler(false);
  auto aus = TakeAllAUs(assembler, stream);
  ASSERT_GT(aus.size(), 10u);

  DDPlusCore decoder(1.0);
  decoder.SetProperty(DecProp_DVS, 1);
  decoder.SetProperty(DecProp_SampleRate, 48000);
  Request(decoder, 2, kLayoutStereo);
  std::vector<uint8_t> out(1536 * 8 * 3);
  uint64_t energy = 0;
  for (const auto& au : aus) {
    uint32_t length = static_cast<uint32_t>(out.size());
    ASSERT_TRUE(decoder.DecodeThroughChain(*au, out.data(), &length));
    EXPECT_EQ(length, 2u * 2 * 1536);
    for (int16_t s : AsSamples16(ConstBytes(out).first(length))) energy += uint64_t(s * s);
  }
  EXPECT_GT(energy, 0u);
  // The request is the caller's again after each frame.
  EXPECT_EQ(decoder.Request().channels, 2u);
  EXPECT_EQ(decoder.Request().channelMask, kLayoutStereo);
}

// In both forms the virtual speakers render every speaker of the source into the two channels: a
// single surround (2/1, 3/1) as well as a pair.
TEST(DDPlusCoreMatrix, VirtualSpeakersRenderEverySourceSpeaker) {
  struct Source {
    const char* layout;  // ffmpeg's
    uint32_t speakers;
  };
  for (const Source& source :
       {Source{"3.0(back)", 0x103}, Source{"4.0", 0x107}, Source{"5.1(side)", 0x60F}}) {
    if (!StreamPath("")) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const std::string name = std::string("virtual_") + source.layout + ".ac3";
    const auto made =
        FfmpegToneStream(source.layout, source.speakers, "-c:a ac3 -b:a 448k -f ac3", name);
    if (!made) GTEST_SKIP() << "no ffmpeg here";
    AC3AUAssembler assembler(false);
    const auto aus = TakeAllAUs(assembler, *made);
    ASSERT_GT(aus.size(), 20u);
    for (uint32_t form : {1u, 2u}) {
      DDPlusCore decoder(1.0);
      decoder.SetProperty(DecProp_DVS, form);
      decoder.SetProperty(DecProp_SampleRate, 48000);
      Request(decoder, 2, kLayoutStereo);
      const std::vector<int16_t> pcm = AsSamples16(DecodeAll(decoder, aus));
      const size_t first = 1536 * 4, count = 48000 / 2;
      ASSERT_GE(pcm.size() / 2, first + count);
      for (uint32_t rest = source.speakers & ~kSpeakerLfe; rest; rest &= rest - 1) {
        const double frequency = ToneFrequency(LowestSpeaker(rest));
        const double left = ToneAmplitude(pcm, 2, 0, frequency, 48000, first, count);
        const double right = ToneAmplitude(pcm, 2, 1, frequency, 48000, first, count);
        EXPECT_GT(std::hypot(left, right), 0.0125)
            << source.layout << " in form " << form << ": lost speaker " << LowestSpeaker(rest);
      }
    }
  }
}

}  // namespace
}  // namespace kelto
