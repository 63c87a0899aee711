// The output settings through the built module, read from the settings key when the filter is
// made: each source speaker reaches its own output speaker under every layout, the matrix up-mix
// steers, the back pair is extracted, the virtual speakers render, and DTS-ES keeps its extension
// channel. The tone and matrix streams are ffmpeg's, made on the host before the Windows tests run
// (make_tone_streams.sh) in the folder named by QUORVANTEL_TONES.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

constexpr char kKeyPath[] = "Software\\Kelto\\Velmorant\\4.2\\AudioDecoder";
constexpr uint32_t kSettingCount = 13;
constexpr uint32_t kRate = 48000;

std::vector<uint8_t> ReadFile(const char* variable, const std::string& name) {
  const char* root = std::getenv(variable);
  if (!root || !*root) return {};
  std::ifstream file(std::string(root) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// What the renderer got: 16-bit samples, and the speakers of its channels in order.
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

class FilterSpeakerSettingsTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeyPath);
  }
  void TearDown() override {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeyPath);
    GraphTest::TearDown();
  }

  // The settings key holds these values, and the system's speakers do not steer the layout.
  static void Settings(std::initializer_list<std::pair<const char*, DWORD>> values) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeyPath);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    auto write = [key](const char* name, DWORD value) {
      RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    };
    write("UseSystemOutputSettings", 0);
    write("SPDIFMode", 0);
    for (const auto& [name, value] : values) write(name, value);
    RegCloseKey(key);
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
    EXPECT_EQ(wave->Format.wBitsPerSample, 16);
    played.channels = wave->Format.nChannels;
    played.mask = wave->Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE
                      ? wave->dwChannelMask
                      : DefaultChannelMask(played.channels);
    const std::vector<uint8_t> bytes = graph.sink->Bytes();
    played.pcm.resize(bytes.size() / 2);
    for (size_t i = 0; i < played.pcm.size(); ++i) {
      played.pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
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
    const std::vector<uint8_t> stream = ReadFile("QUORVANTEL_TONES", source.file);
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

}  // namespace
}  // namespace kelto
