#include "codecs/dts/dts_hd_audio_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "codecs/dts/dts_au_assembler.h"
#include "support/bytes.h"
#include "support/channel_mask.h"
#include "tests/codecs/codec_test_support.h"
#include "tests/codecs/tone_check.h"

namespace kelto {
namespace {

using namespace kelto::testing;

void Request(AudioAUDec& decoder, const AudioFormatRecord& format) {
  decoder.SetProperty(DecProp_Channels, format.channels);
  decoder.SetProperty(DecProp_SampleRate, format.sampleRate);
  decoder.SetProperty(DecProp_BitsPerSample, format.bitsPerSample);
  decoder.SetProperty(DecProp_ChannelMask, format.channelMask);
}

std::vector<uint8_t> DecodeAll(AudioAUDec& decoder, const std::vector<CountedPtr<AUBase>>& aus) {
  std::vector<uint8_t> pcm, out(4096 * 8 * 3);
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

// Interleaved samples of `width` bytes as integers, channels reordered by `order` (our channel i
// is their channel order[i]).
std::vector<int32_t> Samples(ConstBytes bytes, int width, const std::vector<int>& order = {}) {
  std::vector<int32_t> out(bytes.size() / width);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* at = &bytes[i * width];
    out[i] = width == 2   ? LoadSample<2>(at)
             : width == 3 ? LoadSample<3>(at)
                          : LoadSample<4>(at) >> 8;
  }
  if (order.empty()) return out;
  std::vector<int32_t> reordered(out.size());
  const size_t n = order.size();
  for (size_t f = 0; f + n <= out.size(); f += n) {
    for (size_t c = 0; c < n; ++c) reordered[f + c] = out[f + size_t(order[c])];
  }
  return reordered;
}

int32_t MaxDiff(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  int32_t largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    largest = std::max(largest, std::abs(a[i] - b[i]));
  }
  return largest;
}

TEST(DTSHDAudioDecoder, NegotiatesFewerChannelsButNeverAnotherRate) {
  DTSHDAudioDecoder decoder;
  const AudioFormatRecord in{6, 48000, 24, 512, 0x3F};
  AudioFormatRecord out;
  EXPECT_TRUE(decoder.NegotiateOutputFormat(in, {2, 48000, 16, 512, 0x3}, out));
  EXPECT_EQ(out, (AudioFormatRecord{2, 48000, 16, 512, 0x3}));
  EXPECT_FALSE(decoder.NegotiateOutputFormat(in, {8, 48000, 24, 512, 0x63F}, out));
  EXPECT_FALSE(decoder.NegotiateOutputFormat(in, {6, 96000, 24, 512, 0x3F}, out));
  // A lower rate is not delivered either: the remix stage converts, so the pitch stays right.
  EXPECT_FALSE(decoder.NegotiateOutputFormat(in, {2, 44100, 16, 512, 0x3}, out));
  EXPECT_EQ(out.sampleRate, 48000u);
  EXPECT_TRUE(decoder.NegotiateOutputFormat(in, {6, 48000, 24, 512, 0x60F}, out));
}

struct Reference {
  const char* name;
  AudioFormatRecord request;  // of the stream's own layout, or its 5.1
  const char* ffmpeg_options;
  int width;      // bytes of ffmpeg's samples: 2, or 4 for 24-bit values in 32
  int tolerance;  // at the request's width
  std::vector<int> order;
};

// Every frame against ffmpeg's decode: the lossy ones within 1 LSB at 16 bits, the lossless ones
// exactly, and a 7.1 lossless stream as its 5.1.
TEST(DTSHDAudioDecoder, RealStreamsDecodeAsFfmpegDecodesThem) {
  const std::vector<Reference> references = {
      {"dts/androidx_core_51.dts", {6, 48000, 16, 0, 0x3F}, "", 2, 1, {}},
      {"dts/dcadec_x96_51_24_96_1509.dts", {6, 96000, 16, 0, 0x3F}, "", 2, 1, {}},
      {"dts/dcadec_xbr_51_24_48_3840.dts", {6, 48000, 16, 0, 0x3F}, "", 2, 1, {}},
      {"dts/dcadec_xch_61_24_48_768.dts",
       {7, 48000, 16, 0, 0x13F},
       "",
       2,
       1,
       {0, 1, 2, 3, 5, 6, 4}},
      {"dts/dcadec_xll_51_24_48_768.dts", {6, 48000, 24, 0, 0x3F}, "-f s32le", 4, 0, {}},
      {"dts/dcadec_xll_51_16_192_768_0.dts", {6, 192000, 16, 0, 0x3F}, "", 2, 0, {}},
      // Its 5.1 is the core's.
      {"dts/androidx_ma_71.dts", {6, 48000, 16, 0, 0x3F}, "-core_only 1 -f s16le", 2, 1, {}},
  };
  for (const Reference& r : references) {
    const auto path = StreamPath(r.name);
    if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const std::string options = *r.ffmpeg_options ? r.ffmpeg_options : "-f s16le";
    const bool core_only = options.find("core_only") != std::string::npos;
    const std::string input = core_only ? "-core_only 1 -i " : "-i ";
    const std::string format = core_only ? "-f s16le" : options;
    std::string command = "ffmpeg -v quiet -f dts " + input;
    command += *path + " " + format + " -";
    const auto reference = RunCommand(command);
    if (!reference) GTEST_SKIP() << "no ffmpeg here";

    const std::vector<uint8_t> stream = ReadFile(*path);
    DTSAUAssembler assembler(true);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_FALSE(aus.empty()) << r.name;
    EXPECT_EQ(aus[0]->Format().channelMask, r.request.channelMask) << r.name;
    DTSHDAudioDecoder decoder;
    Request(decoder, r.request);
    const std::vector<uint8_t> pcm = DecodeAll(decoder, aus);
    const int our_width = r.request.bitsPerSample == 16 ? 2 : 3;
    const std::vector<int32_t> ours = Samples(pcm, our_width);
    const std::vector<int32_t> theirs = Samples(*reference, r.width, r.order);
    EXPECT_EQ(ours.size(), theirs.size()) << r.name;
    EXPECT_LE(MaxDiff(ours, theirs), r.tolerance) << r.name;
  }
}

TEST(DTSHDAudioDecoder, FollowsEveryChangeOfTheRequest) {
  const auto path = StreamPath("dts/dcadec_xbr_51_24_48_3840.dts");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadFile(*path);
  DTSAUAssembler assembler(false);
  const auto aus = TakeAllAUs(assembler, stream);
  ASSERT_GT(aus.size(), 4u);
  DTSHDAudioDecoder decoder;
  Request(decoder, {2, 48000, 16, 0, 0x3});
  std::vector<uint8_t> out(512 * 8 * 3);
  uint32_t length = static_cast<uint32_t>(out.size());
  ASSERT_TRUE(decoder.DecodeThroughChain(*aus[0], out.data(), &length));
  EXPECT_EQ(length, 2048u);
  EXPECT_EQ(decoder.CachedInterleaver(), 0);
  // A mask outside the fast layouts goes through the copier chain.
  Request(decoder, {4, 48000, 16, 0, 0x107});
  length = static_cast<uint32_t>(out.size());
  ASSERT_TRUE(decoder.DecodeThroughChain(*aus[1], out.data(), &length));
  EXPECT_EQ(length, 512u * 8);
  EXPECT_EQ(decoder.CachedInterleaver(), -1);
  // Another mask of as many channels: the side pair then carries what a fresh decoder puts in
  // the back pair.
  auto surrounds = [&](DTSHDAudioDecoder& d) {
    std::vector<int16_t> left;
    for (size_t i = aus.size() / 2; i < aus.size(); ++i) {
      uint32_t n = static_cast<uint32_t>(out.size());
      if (!d.DecodeThroughChain(*aus[i], out.data(), &n)) break;
      const auto pcm = AsSamples16(ConstBytes(out).first(n));
      for (size_t f = 0; f < pcm.size() / 6; ++f) left.push_back(pcm[f * 6 + 4]);
    }
    return left;
  };
  DTSHDAudioDecoder fresh;
  Request(fresh, {6, 48000, 16, 0, 0x3F});
  const std::vector<int16_t> back = surrounds(fresh);
  Request(decoder, {6, 48000, 16, 0, 0x3F});
  length = static_cast<uint32_t>(out.size());
  ASSERT_TRUE(decoder.DecodeThroughChain(*aus[0], out.data(), &length));
  Request(decoder, {6, 48000, 16, 0, 0x60F});
  const std::vector<int16_t> side = surrounds(decoder);
  EXPECT_TRUE(std::any_of(back.begin(), back.end(), [](int16_t x) { return x != 0; }));
  EXPECT_EQ(back.size(), side.size());
  EXPECT_LE(MaxDifference(back, side), 1);
  // Too small an output is refused, and not written past.
  length = 100;
  out[100] = 0x5A;
  EXPECT_FALSE(decoder.DecodeThroughChain(*aus[2], out.data(), &length));
  EXPECT_EQ(out[100], 0x5A);
}

// The request as the filter's output rules make it for a DTS stream under a speaker setting.
struct Output {
  uint32_t channels, mask;
};
Output RequestFor(uint32_t setting, const AudioFormatRecord& stream) {
  FilterSettings settings;
  settings.OutputSetting = setting;
  settings.SPDIFMode = 0;
  InputFormat input;
  input.streamType = StreamType::kDts;
  const OutputRuleInputs rules{settings, input, stream, CapChannels(settings, 8)};
  const uint32_t channels = ChooseOutputChannels(rules);
  return {channels, ChooseOutputChannelMask(rules, channels)};
}

uint32_t SpeakerAt(uint32_t mask, uint32_t index) {
  for (uint32_t k = 0; k < index; ++k) mask &= mask - 1;
  return LowestSpeaker(mask);
}

// Each speaker of each source reaches its own output speaker when the output has it, or is mixed
// audibly into the others, under every speaker setting; no full-range one reaches the LFE.
// (ffmpeg's DTS encoder makes no 2/1 or 3/1 streams.)
TEST(DTSHDAudioDecoder, EverySourceSpeakerReachesTheOutputUnderEverySetting) {
  struct Source {
    const char* layout;
    uint32_t source_mask, stream_mask;
  };
  for (auto source : {Source{"mono", 0x4, 0x4}, Source{"stereo", 0x3, 0x3},
                      Source{"5.0(side)", 0x607, 0x37}, Source{"5.1(side)", 0x60F, 0x3F}}) {
    if (!StreamPath("")) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
    const auto made =
        FfmpegToneStream(source.layout, source.source_mask, "-c:a dca -strict -2 -f dts",
                         std::string("tones_") + source.layout + ".dts");
    if (!made) GTEST_SKIP() << "no ffmpeg here";
    const std::vector<uint8_t>& stream = *made;
    DTSAUAssembler assembler(true);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_GT(aus.size(), 40u);
    ASSERT_EQ(aus[0]->Format().channelMask, source.stream_mask);

    for (uint32_t setting = 0; setting < kOutputSettingCount; ++setting) {
      const Output output = RequestFor(setting, aus[0]->Format());
      ASSERT_EQ(ChannelMaskBitCount(output.mask), output.channels);
      DTSHDAudioDecoder decoder;
      Request(decoder, {output.channels, 48000, 16, 0, output.mask});
      const std::vector<int16_t> pcm = AsSamples16(DecodeAll(decoder, aus));
      const size_t first = 4096, count = 24000;
      ASSERT_GE(pcm.size() / output.channels, first + count);
      std::string where = source.layout;
      where += " under setting ";
      where += std::to_string(setting);
      ExpectEverySpeakerHeard(pcm, output.mask, source.stream_mask, first, count, where);
    }
  }
}

// The LFE is part of the library's first configuration: the very first frame has it.
TEST(DTSHDAudioDecoder, FirstFrameHasItsLfe) {
  if (!StreamPath("")) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::string file = TempPath("lfe_from_the_start.dts");
  const auto made = RunCommand("ffmpeg -v quiet -y" + FfmpegToneSource("5.1(side)", 0x60F, 1) +
                               " -c:a dca -strict -2 -f dts '" + file + "' && echo ok");
  const auto reference = RunCommand("ffmpeg -v quiet -f dts -i '" + file + "' -f s16le -");
  if (!made || !reference) GTEST_SKIP() << "no ffmpeg here";
  const std::vector<uint8_t> stream = ReadFile(file);
  DTSAUAssembler assembler(false);
  const auto aus = TakeAllAUs(assembler, stream);
  ASSERT_FALSE(aus.empty());
  DTSHDAudioDecoder decoder;
  Request(decoder, {6, 48000, 16, 0, 0x3F});
  std::vector<uint8_t> out(512 * 12);
  uint32_t length = static_cast<uint32_t>(out.size());
  ASSERT_TRUE(decoder.DecodeThroughChain(*aus[0], out.data(), &length));
  ASSERT_EQ(length, 512u * 12);
  const std::vector<int32_t> ours = Samples(out, 2);
  const std::vector<int32_t> theirs = Samples(*reference, 2);
  int32_t loudest = 0, worst = 0;
  for (size_t i = 0; i < 512; ++i) {
    loudest = std::max(loudest, std::abs(theirs[i * 6 + 3]));
    worst = std::max(worst, std::abs(ours[i * 6 + 3] - theirs[i * 6 + 3]));
  }
  EXPECT_GT(loudest, 100);
  EXPECT_LE(worst, 1);
}

// Two alike surrounds folded into the one back centre of a 3/1 output take -3 dB each, and a sum
// beyond full scale saturates rather than wrapping.
TEST(DTSHDAudioDecoder, SurroundsFoldedIntoTheBackCentreShareItWithoutClipping) {
  if (!StreamPath("")) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  constexpr uint32_t kBackCentreChannel = 3;  // of front left, front right, centre, back centre
  for (const double level : {0.6, 0.95}) {
    const std::string file =
        TempPath("alike_surrounds_" + std::to_string(int(level * 100)) + ".dts");
    const std::string tone = std::to_string(level) + "*sin(2*PI*1000*t)";
    const auto made = RunCommand("ffmpeg -v quiet -y -f lavfi -i 'aevalsrc=0|0|0|" + tone + "|" +
                                 tone + ":s=48000:d=1:c=5.0(side)' -c:a dca -strict -2 -f dts '" +
                                 file + "' && echo ok");
    if (!made) GTEST_SKIP() << "no ffmpeg here";
    DTSAUAssembler assembler(false);
    const std::vector<uint8_t> stream = ReadFile(file);
    const auto aus = TakeAllAUs(assembler, stream);
    ASSERT_GT(aus.size(), 40u);
    DTSHDAudioDecoder decoder;
    Request(decoder, {4, 48000, 16, 0, 0x107});
    const std::vector<int16_t> pcm = AsSamples16(DecodeAll(decoder, aus));
    const size_t first = 4096, count = 24000;
    ASSERT_GE(pcm.size() / 4, first + count);
    const double heard = ToneAmplitude(pcm, 4, kBackCentreChannel, 1000, 48000, first, count);
    int largest_step = 0, loudest = 0;
    for (size_t i = first + 1; i < first + count; ++i) {
      const int now = pcm[i * 4 + kBackCentreChannel],
                before = pcm[(i - 1) * 4 + kBackCentreChannel];
      largest_step = std::max(largest_step, std::abs(now - before));
      loudest = std::max(loudest, std::abs(now));
    }
    if (level * std::numbers::sqrt2 < 1) {
      EXPECT_NEAR(heard, level * std::numbers::sqrt2, 0.05) << level;
      EXPECT_LT(loudest, 32000) << level;
    } else {
      EXPECT_GE(loudest, 32767) << level;
    }
    // A 1 kHz tone at full scale moves by at most 4300 a sample; a wrapped sum jumps by 65535.
    EXPECT_LT(largest_step, 8000) << level;
  }
}

// The extension channel of a DTS-ES stream is heard under every setting: alone in the back centre
// when the output has one beside the back pair, else mixed into the speakers around it (a layout
// whose one back speaker is the back centre plays the surrounds there too), never in the LFE.
TEST(DTSHDAudioDecoder, ExtensionChannelIsHeardUnderEverySetting) {
  const auto path = StreamPath("dts/dcadec_xch_61_24_48_768.dts");
  if (!path) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  const std::vector<uint8_t> stream = ReadFile(*path);
  DTSAUAssembler assembler(true);
  const auto aus = TakeAllAUs(assembler, stream);
  ASSERT_FALSE(aus.empty());
  ASSERT_EQ(aus[0]->Format().channelMask, 0x13Fu);
  DTSHDAudioDecoder full;
  Request(full, {7, 48000, 16, 0, 0x13F});
  const std::vector<int16_t> source = AsSamples16(DecodeAll(full, aus));
  const size_t frames = source.size() / 7;
  double own_energy = 0;
  for (size_t i = 0; i < frames; ++i) own_energy += double(source[i * 7 + 6]) * source[i * 7 + 6];
  ASSERT_GT(own_energy, 0);

  // Every setting, and the 6.0 of the stream without its LFE (which no fast writer takes).
  std::vector<Output> outputs;
  for (uint32_t setting = 0; setting < kOutputSettingCount; ++setting) {
    outputs.push_back(RequestFor(setting, aus[0]->Format()));
  }
  outputs.push_back({6, 0x137});
  for (size_t setting = 0; setting < outputs.size(); ++setting) {
    const Output output = outputs[setting];
    DTSHDAudioDecoder decoder;
    Request(decoder, {output.channels, 48000, 16, 0, output.mask});
    const std::vector<int16_t> pcm = AsSamples16(DecodeAll(decoder, aus));
    ASSERT_EQ(pcm.size() / output.channels, frames) << setting;
    // How much of the extension channel each output channel carries.
    double best = 0;
    for (uint32_t c = 0; c < output.channels; ++c) {
      double dot = 0, energy = 0;
      for (size_t i = 0; i < frames; ++i) {
        const double x = pcm[i * output.channels + c];
        dot += x * source[i * 7 + 6];
        energy += x * x;
      }
      const double correlation = energy > 0 ? dot / std::sqrt(energy * own_energy) : 0;
      if (SpeakerAt(output.mask, c) == kSpeakerLfe) {
        EXPECT_LT(std::fabs(correlation), 0.1) << "setting " << setting;
      } else {
        best = std::max(best, correlation);
      }
    }
    constexpr uint32_t kBackSpeakers = kBackPair | kSpeakerBackCentre;
    EXPECT_GT(best, (output.mask & kBackSpeakers) == kBackSpeakers ? 0.99 : 0.1)
        << "setting " << setting;
  }
}

}  // namespace
}  // namespace kelto
