// The output settings through the built module, read from the settings key when the filter is
// made: each source speaker reaches its own output speaker under every layout, the matrix up-mix
// steers, the back pair is extracted, the virtual speakers render, and DTS-ES keeps its extension
// channel. The tone and matrix streams are ffmpeg's, made on the host before the Windows tests run
// (make_tone_streams.sh) in the folder named by QUORVANTEL_TONES.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"
#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "support/channel_mask.h"
#include "tests/codecs/tone_check.h"
#include "tests/graph/filter_graph.h"
#include "tools/source_streams.h"

namespace kelto {
namespace {

using testing::ToneAmplitude;
using testing::ToneFrequency;

constexpr uint32_t kSettingCount = 13;
constexpr uint32_t kRate = 48000;

// What the renderer got: its samples at 16 bits, and the speakers of its channels in order.
struct Played {
  std::vector<int16_t> pcm;
  uint32_t channels = 0;
  uint32_t mask = 0;

  size_t Frames() const { return channels ? pcm.size() / channels : 0; }
  uint32_t Speaker(uint32_t channel) const {
    uint32_t m = mask;
    for (uint32_t k = 0; k < channel; ++k) m &= m - 1;
    return m & (0 - m);
  }
  double Tone(uint32_t channel, double frequency, size_t first, size_t count) const {
    return ToneAmplitude(pcm, channels, channel, frequency, kRate, first, count);
  }
};

class FilterSpeakerSettingsTest : public SettingsGraphTest {
 protected:
  // The settings key holds these values, and the system's speakers do not steer the layout.
  static void Settings(std::initializer_list<std::pair<const char*, DWORD>> values) {
    SettingsKey::Store({{"UseSystemOutputSettings", 0}, {"SPDIFMode", 0}});
    for (const auto& [name, value] : values) SettingsKey::Write(name, value);
  }

  static Played Play(const std::vector<uint8_t>& stream, const GUID& subtype) {
    Played played;
    FilterGraph graph(Module(), ElementarySource(stream, subtype), {});
    EXPECT_EQ(graph.connected, S_OK);
    if (graph.connected != S_OK) return played;
    EXPECT_TRUE(SUCCEEDED(graph.Run()));
    EXPECT_TRUE(graph.WaitForEnd());
    EXPECT_EQ(graph.Stop(), S_OK);
    const CMediaType type = graph.sink->Format();
    const auto wave = ReadWaveFormat<WAVEFORMATEXTENSIBLE>(type, sizeof(WAVEFORMATEX));
    EXPECT_TRUE(wave);
    if (!wave) return played;
    const uint32_t bytes_per_sample = wave->Format.wBitsPerSample / 8;
    // Another width fails here, rather than dividing by zero or reading before the bytes below.
    EXPECT_TRUE(bytes_per_sample == 2 || bytes_per_sample == 3) << wave->Format.wBitsPerSample;
    if (bytes_per_sample != 2 && bytes_per_sample != 3) return played;
    played.channels = wave->Format.nChannels;
    played.mask = wave->Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE
                      ? wave->dwChannelMask
                      : DefaultChannelMask(played.channels);
    const std::vector<uint8_t> bytes = graph.sink->Bytes();
    // Of 24-bit samples, the top 16 bits.
    played.pcm.resize(bytes.size() / bytes_per_sample);
    for (size_t i = 0; i < played.pcm.size(); ++i) {
      const uint8_t* top = &bytes[(i + 1) * bytes_per_sample - 2];
      played.pcm[i] = static_cast<int16_t>(top[0] | top[1] << 8);
    }
    return played;
  }
};

// A tone per speaker; each reaches its own output speaker when the output has it and is loudest
// there, or is mixed audibly into the others; no full-range speaker reaches the LFE.
TEST_F(FilterSpeakerSettingsTest, EverySourceSpeakerReachesTheOutputUnderEverySetting) {
  struct Source {
    const char* file;
    uint32_t mask;  // as the stream announces its speakers
  };
  for (const Source& source : {Source{"tones_1_0.ac3", 0x4}, Source{"tones_2_0.ac3", 0x3},
                               Source{"tones_2_1.ac3", 0x103}, Source{"tones_3_1.ac3", 0x107},
                               Source{"tones_3_2.ac3", 0x37}, Source{"tones_5_1.ac3", 0x3F}}) {
    const std::vector<uint8_t> stream = ReadTestFile("QUORVANTEL_TONES", source.file);
    if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_TONES names no tone streams";
    for (uint32_t setting = 0; setting < kSettingCount; ++setting) {
      Settings({{"OutputSetting", setting}});
      const Played out = Play(stream, MEDIASUBTYPE_DOLBY_AC3);
      const std::string where =
          std::string(source.file) + " under setting " + std::to_string(setting);
      const size_t first = 1536 * 4, count = kRate / 2;
      ASSERT_GE(out.Frames(), first + count) << where;
      ASSERT_EQ(ChannelMaskBitCount(out.mask), out.channels) << where;
      EXPECT_LE(out.channels, OutputSettingMaxChannels(setting)) << where;
      for (uint32_t rest = source.mask; rest; rest &= rest - 1) {
        const uint32_t speaker = rest & (0 - rest);
        if (speaker == kSpeakerLfe) continue;
        double heard = 0, own = -1, loudest = 0;
        for (uint32_t c = 0; c < out.channels; ++c) {
          const double a = out.Tone(c, ToneFrequency(speaker), first, count);
          if (out.Speaker(c) == kSpeakerLfe) {
            EXPECT_LT(a, 0.001) << where << ": the LFE carries speaker " << speaker;
            continue;
          }
          heard += a * a;
          loudest = std::max(loudest, a);
          if (out.Speaker(c) == speaker) own = a;
        }
        // The tones are at 1/8 of full scale; 20 dB below that is audible in any mix.
        EXPECT_GT(std::sqrt(heard), 0.0125) << where << ": speaker " << speaker << " is lost";
        if (own >= 0) {
          EXPECT_GT(own, 0.04) << where << ": speaker " << speaker;
          EXPECT_GE(own, loudest) << where << ": speaker " << speaker;
        }
      }
    }
  }
}

// The channel of `speaker`, or of the side speaker that stands in for a back one; -1 when the
// output has neither.
int ChannelOf(const Played& out, uint32_t speaker) {
  for (uint32_t s : {speaker, speaker << 5}) {
    if (out.mask & s) return static_cast<int>(std::popcount(out.mask & (s - 1)));
  }
  return -1;
}

double Energy(const Played& out, int channel) {
  double energy = 0;
  for (size_t i = 0; i < out.Frames(); ++i) {
    const double x = out.pcm[i * out.channels + channel] / 32768.0;
    energy += x * x;
  }
  return energy / double(std::max<size_t>(out.Frames(), 1));
}

// A tone matrix-encoded to one direction comes out of the up-mix of a stereo stream at least
// 20 dB stronger there than in the opposite speaker, once the steering has settled.
TEST_F(FilterSpeakerSettingsTest, MatrixUpmixSteersEachDirection) {
  struct Case {
    const char* file;
    uint32_t strong, weak;
  };
  Settings({{"OutputSetting", kOutput5_1}, {"DPL2", 1}});
  for (const Case& c : {Case{"matrix_centre.ac3", kSpeakerFrontCentre, kSpeakerBackLeft},
                        Case{"matrix_surround.ac3", kSpeakerBackLeft, kSpeakerFrontCentre},
                        Case{"matrix_left.ac3", kSpeakerFrontLeft, kSpeakerFrontRight},
                        Case{"matrix_right.ac3", kSpeakerFrontRight, kSpeakerFrontLeft}}) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> stream = ReadTestFile("QUORVANTEL_TONES", c.file);
    if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_TONES names no tone streams";
    const Played out = Play(stream, MEDIASUBTYPE_DOLBY_AC3);
    ASSERT_EQ(out.channels, 6u);
    const size_t first = 2 * kRate, count = kRate / 2;  // after two seconds
    ASSERT_GE(out.Frames(), first + count);
    const int strong_channel = ChannelOf(out, c.strong), weak_channel = ChannelOf(out, c.weak);
    ASSERT_TRUE(strong_channel >= 0 && weak_channel >= 0) << std::hex << out.mask;
    const double strong = out.Tone(strong_channel, 700, first, count);
    const double weak = out.Tone(weak_channel, 700, first, count);
    EXPECT_GT(strong, 10 * weak) << strong << " against " << weak;
  }
}

// A 7.1 output of a 3/2 AC-3 stream with back-surround extraction gets a back pair of its own,
// made of the surrounds, which stay heard; without it the stream keeps its six channels.
TEST_F(FilterSpeakerSettingsTest, BackSurroundExtractionFillsTheBackPair) {
  const std::vector<uint8_t> stream = ReadTestFile("QUORVANTEL_TONES", "tones_5_1.ac3");
  if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_TONES names no tone streams";
  Settings({{"OutputSetting", kOutput7_1}});
  EXPECT_EQ(Play(stream, MEDIASUBTYPE_DOLBY_AC3).channels, 6u);

  Settings({{"OutputSetting", kOutput7_1}, {"DDEX", 1}});
  const Played out = Play(stream, MEDIASUBTYPE_DOLBY_AC3);
  ASSERT_EQ(out.mask, kLayout7_1);
  const size_t first = 1536 * 4, count = kRate / 2;
  ASSERT_GE(out.Frames(), first + count);
  // Each surround tone is heard in the back and side speakers of its own side, more than in
  // those of the other side; the fronts and the LFE keep what they had.
  struct Side {
    uint32_t back, side, opposite_back, opposite_side;  // the tone is that of `back` in the source
  };
  for (const Side& s :
       {Side{kSpeakerBackLeft, kSpeakerSideLeft, kSpeakerBackRight, kSpeakerSideRight},
        Side{kSpeakerBackRight, kSpeakerSideRight, kSpeakerBackLeft, kSpeakerSideLeft}}) {
    const double frequency = ToneFrequency(s.back);
    for (auto [mine, theirs] : {std::pair{s.back, s.opposite_back}, {s.side, s.opposite_side}}) {
      const double heard = out.Tone(ChannelOf(out, mine), frequency, first, count);
      EXPECT_GT(heard, 0.0125) << "speaker " << s.back << " in " << mine;
      EXPECT_GT(heard, 1.5 * out.Tone(ChannelOf(out, theirs), frequency, first, count))
          << "speaker " << s.back << " in " << mine;
    }
    EXPECT_LT(out.Tone(ChannelOf(out, kSpeakerLfe), frequency, first, count), 0.001);
  }
  for (uint32_t speaker : {kSpeakerFrontLeft, kSpeakerFrontRight, kSpeakerFrontCentre}) {
    EXPECT_GT(out.Tone(ChannelOf(out, speaker), ToneFrequency(speaker), first, count), 0.1);
  }
}

// The virtual speakers render a 5.1 programme into two channels: a front speaker is louder in
// its own side's channel, the centre is alike in both, and no speaker is lost.
TEST_F(FilterSpeakerSettingsTest, VirtualSpeakersRenderIntoTwoChannels) {
  const std::vector<uint8_t> stream = ReadTestFile("QUORVANTEL_TONES", "tones_5_1.ac3");
  if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_TONES names no tone streams";
  Settings({{"OutputSetting", kOutputStereo}});
  const Played plain = Play(stream, MEDIASUBTYPE_DOLBY_AC3);
  Settings({{"OutputSetting", kOutputStereo}, {"DVS", 1}});
  const Played out = Play(stream, MEDIASUBTYPE_DOLBY_AC3);
  ASSERT_EQ(out.channels, 2u);
  ASSERT_EQ(out.Frames(), plain.Frames());
  const size_t first = 1536 * 4, count = kRate / 2;
  ASSERT_GE(out.Frames(), first + count);
  auto tone = [&](const Played& p, uint32_t channel, uint32_t speaker) {
    return p.Tone(channel, ToneFrequency(speaker), first, count);
  };
  EXPECT_GT(tone(out, 0, kSpeakerFrontLeft), 4 * tone(out, 1, kSpeakerFrontLeft));
  EXPECT_GT(tone(out, 1, kSpeakerFrontRight), 4 * tone(out, 0, kSpeakerFrontRight));
  EXPECT_NEAR(tone(out, 0, kSpeakerFrontCentre) / tone(out, 1, kSpeakerFrontCentre), 1.0, 0.01);
  bool rendered = false;
  for (uint32_t speaker : {kSpeakerFrontLeft, kSpeakerFrontRight, kSpeakerFrontCentre,
                           kSpeakerBackLeft, kSpeakerBackRight}) {
    const double left = tone(out, 0, speaker), right = tone(out, 1, speaker);
    EXPECT_GT(std::hypot(left, right), 0.0125) << "speaker " << speaker << " is lost";
    rendered |= std::fabs(left - tone(plain, 0, speaker)) > 0.1 * left;
  }
  EXPECT_TRUE(rendered) << "the same as the plain down-mix";
}

// In both forms the virtual speakers render every speaker of the source, a single surround (2/1,
// 3/1) as well as a pair.
TEST_F(FilterSpeakerSettingsTest, VirtualSpeakersRenderEverySourceSpeakerInBothForms) {
  struct Source {
    const char* file;
    uint32_t mask;  // as the stream announces its speakers
  };
  for (const Source& source : {Source{"tones_2_1.ac3", 0x103}, Source{"tones_3_1.ac3", 0x107},
                               Source{"tones_5_1.ac3", 0x3F}}) {
    const std::vector<uint8_t> stream = ReadTestFile("QUORVANTEL_TONES", source.file);
    if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_TONES names no tone streams";
    for (DWORD form : {1, 2}) {
      Settings({{"OutputSetting", kOutputStereo}, {"DVS", form}});
      const Played out = Play(stream, MEDIASUBTYPE_DOLBY_AC3);
      ASSERT_EQ(out.channels, 2u) << source.file;
      const size_t first = 1536 * 4, count = kRate / 2;
      ASSERT_GE(out.Frames(), first + count) << source.file;
      for (uint32_t rest = source.mask & ~kSpeakerLfe; rest; rest &= rest - 1) {
        const double frequency = ToneFrequency(rest & (0 - rest));
        EXPECT_GT(
            std::hypot(out.Tone(0, frequency, first, count), out.Tone(1, frequency, first, count)),
            0.0125)
            << source.file << " in form " << form << ": lost speaker " << (rest & (0 - rest));
      }
    }
  }
}

// In both forms a left speaker and its right twin come out as mirror images: the same noise in
// either gives the same energy in the channel of its own side, and the same in the other one,
// within a tenth of the whole (half a decibel); and each is louder on its own side. A stereo
// source is up-mixed first.
TEST_F(FilterSpeakerSettingsTest, VirtualSpeakersRenderLeftAndRightTwinsAsMirrorImages) {
  struct Twins {
    const char* left;
    const char* right;
  };
  // The energy of each channel after the first half second, when the up-mix has settled.
  auto energies = [](const Played& p) {
    std::array<double, 2> sum{};
    for (size_t i = kRate / 2; i < p.Frames(); ++i) {
      for (uint32_t c = 0; c < 2; ++c) {
        const double x = p.pcm[i * 2 + c] / 32768.0;
        sum[c] += x * x;
      }
    }
    return sum;
  };
  for (const Twins& twins :
       {Twins{"twin_stereo_FL.ac3", "twin_stereo_FR.ac3"},
        Twins{"twin_5.1_FL.ac3", "twin_5.1_FR.ac3"}, Twins{"twin_5.1_SL.ac3", "twin_5.1_SR.ac3"}}) {
    const std::vector<uint8_t> left = ReadTestFile("QUORVANTEL_TONES", twins.left);
    const std::vector<uint8_t> right = ReadTestFile("QUORVANTEL_TONES", twins.right);
    if (left.empty() || right.empty()) GTEST_SKIP() << "QUORVANTEL_TONES names no twin streams";
    for (DWORD form : {1, 2}) {
      Settings({{"OutputSetting", kOutputStereo}, {"DVS", form}});
      const Played from_left = Play(left, MEDIASUBTYPE_DOLBY_AC3);
      const Played from_right = Play(right, MEDIASUBTYPE_DOLBY_AC3);
      ASSERT_EQ(from_left.channels, 2u);
      ASSERT_EQ(from_right.channels, 2u);
      ASSERT_GT(from_left.Frames(), kRate);
      const std::array<double, 2> l = energies(from_left), r = energies(from_right);
      const double whole = l[0] + l[1];
      const std::string where = std::string(twins.left) + " in form " + std::to_string(form);
      EXPECT_GT(whole, 1.0) << where << ": not rendered";
      EXPECT_NEAR(l[0], r[1], whole / 10) << where << ": own side";
      EXPECT_NEAR(l[1], r[0], whole / 10) << where << ": other side";
      EXPECT_GT(l[0], 1.5 * l[1]) << where << ": no louder on its own side";
    }
  }
}

// A DTS-ES stream's extension channel reaches the back centre of a 6.1 output when DTSES is on;
// without it the stream plays as its 5.1 core.
TEST_F(FilterSpeakerSettingsTest, DtsEsPlaysItsExtensionChannelInTheBackCentre) {
  const std::vector<uint8_t> stream = ReadStream("dts/dcadec_xch_61_24_48_768.dts");
  if (stream.empty()) GTEST_SKIP() << "QUORVANTEL_STREAMS is not set";
  Settings({{"OutputSetting", kOutput6_1}});
  const Played core = Play(stream, MEDIASUBTYPE_DTS);
  EXPECT_EQ(core.mask, kLayout5_1);

  Settings({{"OutputSetting", kOutput6_1}, {"DTSES", 1}});
  const Played out = Play(stream, MEDIASUBTYPE_DTS);
  ASSERT_EQ(out.mask, kLayout6_1);
  ASSERT_EQ(out.Frames(), core.Frames());
  const int back_centre = ChannelOf(out, kSpeakerBackCentre);
  EXPECT_GT(Energy(out, back_centre), 1e-3);
  // The surrounds of the core carry the extension channel too (ETSI TS 102 114, the XCh
  // extension), and give it up to the back centre.
  for (uint32_t speaker : {kSpeakerBackLeft, kSpeakerBackRight}) {
    EXPECT_LT(Energy(out, ChannelOf(out, speaker)), Energy(core, ChannelOf(core, speaker)));
  }
}

}  // namespace
}  // namespace kelto
