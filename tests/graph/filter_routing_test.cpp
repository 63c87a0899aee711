// Channel routing through the built module, held to the world: each source is a tone on each
// speaker, encoded by ffmpeg's own encoders (make_routing_sources.sh, on the host, into the folder
// that QUORVANTEL_ROUTING names), and played under every OutputSetting with the LFE settings each
// way. Every source speaker must reach the output speaker of its own name, at ffmpeg's level when
// nothing needs folding; a speaker that the layout lacks is folded audibly into speakers of its own
// side, a centre speaker into both sides alike; no tone reaches a speaker where it does not belong;
// the LFE reaches full-range speakers only when LFEMixType asks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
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

constexpr char kFolder[] = "QUORVANTEL_ROUTING";
constexpr uint32_t kRate = 48000;
// The window measured: whole periods of every tone, clear of the start and end of the half
// second.
constexpr size_t kFirstFrame = kRate / 10;
constexpr size_t kWindowFrames = kRate * 3 / 10;
// 20 dB: below it a tone is not heard beside the others, above it it is.
constexpr double kAudible = 0.1;
constexpr double kLevelToleranceDb = 3;

// The tone of each speaker, as make_routing_sources.sh makes it.
double Frequency(uint32_t speaker) {
  return speaker == kSpeakerLfe ? 50 : 400 + 200 * std::countr_zero(speaker);
}

// Interleaved PCM with the speakers of its channels, at 16 bits (the top 16 of wider samples).
struct Pcm {
  std::vector<int16_t> samples;
  uint32_t channels = 0;
  uint32_t mask = 0;

  size_t Frames() const { return channels ? samples.size() / channels : 0; }
  double Level(uint32_t speaker, uint32_t of_speaker) const {
    return ToneAmplitude(samples, channels, ChannelIndex(mask, speaker), Frequency(of_speaker),
                         kRate, kFirstFrame, kWindowFrames);
  }
};

std::optional<Pcm> ToPcm(const WAVEFORMATEX& format, uint32_t mask, const uint8_t* data,
                         size_t bytes) {
  const uint32_t width = format.wBitsPerSample / 8;
  if (format.nSamplesPerSec != kRate || width < 2 || width > 4 || format.nChannels == 0 ||
      ChannelMaskBitCount(mask) != format.nChannels) {
    return std::nullopt;
  }
  Pcm pcm;
  pcm.channels = format.nChannels;
  pcm.mask = mask;
  pcm.samples.resize(bytes / width);
  for (size_t i = 0; i < pcm.samples.size(); ++i) {
    const uint8_t* top = data + (i + 1) * width - 2;
    pcm.samples[i] = static_cast<int16_t>(top[0] | top[1] << 8);
  }
  return pcm;
}

uint32_t MaskOf(const WAVEFORMATEXTENSIBLE& wave) {
  return wave.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE
             ? wave.dwChannelMask
             : DefaultChannelMask(wave.Format.nChannels);
}

// ffmpeg's decode: a RIFF WAVE file of an extensible format.
std::optional<Pcm> ReadWav(const std::vector<uint8_t>& file) {
  constexpr size_t kRiffHeader = 12, kChunkHeader = 8;
  if (file.size() < kRiffHeader || std::memcmp(file.data(), "RIFF", 4) != 0) return std::nullopt;
  WAVEFORMATEXTENSIBLE wave{};
  bool have_format = false;
  for (size_t at = kRiffHeader; at + kChunkHeader <= file.size();) {
    uint32_t size = 0;
    std::memcpy(&size, &file[at + 4], 4);
    const size_t body = at + kChunkHeader, length = std::min<size_t>(size, file.size() - body);
    if (std::memcmp(&file[at], "fmt ", 4) == 0) {
      std::memcpy(&wave, &file[body], std::min(length, sizeof wave));
      have_format = true;
    } else if (std::memcmp(&file[at], "data", 4) == 0 && have_format) {
      return ToPcm(wave.Format, MaskOf(wave), &file[body], length);
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

constexpr uint32_t kLeftSpeakers =
    kSpeakerFrontLeft | kSpeakerBackLeft | kSpeakerFrontLeftOfCentre | kSpeakerSideLeft;
constexpr uint32_t kRightSpeakers =
    kSpeakerFrontRight | kSpeakerBackRight | kSpeakerFrontRightOfCentre | kSpeakerSideRight;
constexpr uint32_t kCentreSpeakers = kSpeakerFrontCentre | kSpeakerBackCentre;

constexpr uint32_t kSurroundSpeakers = kBackPair | kSidePair | kSpeakerBackCentre;

constexpr uint32_t kFrontSpeakers = kFrontPair | kCentrePair;

// Where a speaker that the output lacks may be folded: a left or right speaker into speakers of
// its own side or of the centre line, the front centre into the front speakers, the back centre
// into the surrounds (the fronts when there are none). A matrix-encoded stereo down-mix carries
// the surrounds in both channels, in opposite phase.
uint32_t FoldTargets(uint32_t speaker, uint32_t setting, uint32_t output_mask) {
  if (setting == kOutputStereoSurround && (speaker & kSurroundSpeakers)) return kFrontPair;
  if (speaker & kLeftSpeakers) return kLeftSpeakers | kCentreSpeakers;
  if (speaker & kRightSpeakers) return kRightSpeakers | kCentreSpeakers;
  if (speaker == kSpeakerBackCentre && (output_mask & kSurroundSpeakers))
    return kBackPair | kSidePair;
  return kFrontSpeakers;
}

// The output speaker of the source speaker's own name, 0 when the output has none.
uint32_t Home(uint32_t speaker, uint32_t source_mask, uint32_t output_mask) {
  if (output_mask & speaker) return speaker;
  const uint32_t twin = SurroundTwin(speaker);
  return (output_mask & twin) && !(source_mask & twin) ? twin : 0;
}

double Decibels(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

// A source: a tone on each speaker of `mask`, and ffmpeg's decode of it.
struct Source {
  std::string name;
  uint32_t mask = 0;
  Pcm reference;

  // The level of the speaker's tone in ffmpeg's decode, in its own channel or its twin's.
  std::optional<double> Expected(uint32_t speaker) const {
    const uint32_t home = Home(speaker, mask, reference.mask);
    if (!home) return std::nullopt;
    return reference.Level(home, speaker);
  }
  // Each tone of the source is in ffmpeg's decode, in its own channel alone.
  ::testing::AssertionResult ReferenceHoldsTheTonesApart() const {
    for (uint32_t rest = mask; rest; rest &= rest - 1) {
      const uint32_t speaker = LowestSpeaker(rest);
      const std::optional<double> expected = Expected(speaker);
      if (!expected || *expected < kAudible / 8) {
        return ::testing::AssertionFailure()
               << "ffmpeg's decode lacks " << testing::SpeakerName(speaker);
      }
      const uint32_t home = Home(speaker, mask, reference.mask);
      for (uint32_t other = reference.mask & ~home; other; other &= other - 1) {
        if (reference.Level(LowestSpeaker(other), speaker) > kAudible * *expected) {
          return ::testing::AssertionFailure()
                 << "ffmpeg's decode has " << testing::SpeakerName(speaker) << " in "
                 << testing::SpeakerName(LowestSpeaker(other));
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  // AC-3, E-AC-3 and DTS are decoded without their LFE while LFEType is 0; the other formats
  // play it whatever its value.
  bool DropsLfeWhenAsked() const {
    return name.ends_with(".ac3") || name.ends_with(".ec3") || name.ends_with(".dts");
  }
};

struct Cell {
  uint32_t setting;
  bool lfe_type;
  bool lfe_mix;
};

// A level heard beside the others, and one within the tolerance of ffmpeg's.
bool Audible(double level, double expected) { return level >= kAudible * expected; }
bool AtLevel(double level, double expected) {
  return std::fabs(Decibels(level / expected)) <= kLevelToleranceDb;
}

// Each fault is written as one clause, to `faults`. `folding`: some speaker of the source has no
// place of its own in the output.
void JudgeLfe(const Source& input, const Pcm& out, const Cell& cell, bool folding,
              std::ostream& faults) {
  const double expected = *input.Expected(kSpeakerLfe);
  if (out.mask & kSpeakerLfe) {
    const double lfe = out.Level(kSpeakerLfe, kSpeakerLfe);
    if (!cell.lfe_type && input.DropsLfeWhenAsked()) {
      if (Audible(lfe, expected))
        faults << " LFE at " << Decibels(lfe / expected) << " dB while off;";
    } else if (!Audible(lfe, expected) || (!folding && !AtLevel(lfe, expected))) {
      faults << " LFE at " << Decibels(lfe / expected) << " dB;";
    }
  }
  if (cell.lfe_mix) return;
  for (uint32_t o = out.mask & ~kSpeakerLfe; o; o &= o - 1) {
    const double leak = out.Level(LowestSpeaker(o), kSpeakerLfe);
    if (Audible(leak, expected)) {
      faults << " LFE in " << testing::SpeakerName(LowestSpeaker(o)) << " at "
             << Decibels(leak / expected) << " dB;";
    }
  }
}

void JudgeSpeaker(const Source& input, const Pcm& out, const Cell& cell, uint32_t speaker,
                  bool folding, std::ostream& faults) {
  const double expected = *input.Expected(speaker);
  const std::string name = testing::SpeakerName(speaker);
  const uint32_t home = Home(speaker, input.mask, out.mask);
  const uint32_t belongs = home ? home : FoldTargets(speaker, cell.setting, out.mask);
  double folded = 0, left = 0, right = 0;
  for (uint32_t o = out.mask; o; o &= o - 1) {
    const uint32_t target = LowestSpeaker(o);
    const double level = out.Level(target, speaker);
    if (!(target & belongs) && Audible(level, expected)) {
      faults << ' ' << name << " in " << testing::SpeakerName(target) << " at "
             << Decibels(level / expected) << " dB;";
    }
    if (target & belongs & ~kSpeakerLfe) folded += level * level;
    if (target & kLeftSpeakers) left += level * level;
    if (target & kRightSpeakers) right += level * level;
  }
  if (home) {
    const double level = out.Level(home, speaker);
    if (!Audible(level, expected) || (!folding && !AtLevel(level, expected))) {
      faults << ' ' << name << " at " << Decibels(level / expected) << " dB in its place;";
    }
  } else if (!Audible(std::sqrt(folded), expected)) {
    faults << ' ' << name << " lost: folded at " << Decibels(std::sqrt(folded) / expected)
           << " dB;";
  } else if ((speaker & kCentreSpeakers) && out.channels > 1 &&
             !AtLevel(std::sqrt(left), std::sqrt(right))) {
    // A centre speaker folded stands between its left and right; a single channel is mono, which
    // every renderer plays from the centre.
    faults << ' ' << name << " off centre: " << Decibels(std::sqrt(left / right))
           << " dB left of right;";
  }
}

// What went wrong in one cell; empty when the cell passes.
std::string Judge(const Source& input, const Pcm& out, const Cell& cell) {
  bool folding = false;
  for (uint32_t rest = input.mask & ~kSpeakerLfe; rest; rest &= rest - 1) {
    folding |= Home(LowestSpeaker(rest), input.mask, out.mask) == 0;
  }
  std::ostringstream faults;
  for (uint32_t rest = input.mask; rest; rest &= rest - 1) {
    const uint32_t speaker = LowestSpeaker(rest);
    if (speaker == kSpeakerLfe) {
      JudgeLfe(input, out, cell, folding, faults);
    } else {
      JudgeSpeaker(input, out, cell, speaker, folding, faults);
    }
  }
  return faults.str();
}

std::wstring Widen(const std::string& text) { return {text.begin(), text.end()}; }

// Blu-ray LPCM comes in a transport stream, each frame a sample.
std::optional<SourceOptions> SourceOf(const std::string& path, std::string* error) {
  if (!path.ends_with(".m2ts")) return SourceFromFile(Widen(path), Packaging::kPlain, error);
  *error = "no Blu-ray LPCM in the transport stream";
  return TransportStreamSource(testing::ReadFile(path), MEDIASUBTYPE_BD_LPCM_AUDIO,
                               Packaging::kPlain);
}

class FilterRoutingTest : public SettingsGraphTest {
 protected:
  static std::optional<Pcm> Play(const std::string& path, const Cell& cell) {
    SettingsKey::Store({{"UseSystemOutputSettings", 0},
                        {"SPDIFMode", 0},
                        {"OutputSetting", cell.setting},
                        {"LFEType", cell.lfe_type},
                        {"LFEMixType", cell.lfe_mix}});
    std::string error;
    std::optional<SourceOptions> source = SourceOf(path, &error);
    EXPECT_TRUE(source) << error;
    if (!source) return std::nullopt;
    FilterGraph graph(Module(), std::move(*source), {});
    EXPECT_EQ(graph.connected, S_OK);
    if (graph.connected != S_OK) return std::nullopt;
    EXPECT_TRUE(graph.PlayToEnd());
    const auto wave =
        ReadWaveFormat<WAVEFORMATEXTENSIBLE>(graph.sink->Format(), sizeof(WAVEFORMATEX));
    if (!wave) return std::nullopt;
    const std::vector<uint8_t> bytes = graph.sink->Bytes();
    return ToPcm(wave->Format, MaskOf(*wave), bytes.data(), bytes.size());
  }
};

// The sources that cases.txt lists, with ffmpeg's decode of each; none when the folder is not
// named.
std::vector<Source> ReadSources() {
  std::vector<Source> sources;
  const std::vector<uint8_t> text = ReadTestFile(kFolder, "cases.txt");
  std::istringstream in(std::string(text.begin(), text.end()));
  for (Source source; in >> source.name >> std::hex >> source.mask;) {
    const std::optional<Pcm> reference = ReadWav(ReadTestFile(kFolder, source.name + ".wav"));
    EXPECT_TRUE(reference) << source.name << ": ffmpeg's decode is not a 48 kHz WAV";
    if (!reference) continue;
    source.reference = *reference;
    sources.push_back(source);
  }
  return sources;
}

TEST_F(FilterRoutingTest, EverySpeakerInItsPlaceUnderEverySetting) {
  const std::vector<Source> sources = ReadSources();
  if (sources.empty()) GTEST_SKIP() << kFolder << " names no routing sources";
  const std::string folder = std::getenv(kFolder);
  for (const Source& source : sources) {
    const std::string& name = source.name;
    ASSERT_GE(source.reference.Frames(), kFirstFrame + kWindowFrames) << name;
    ASSERT_TRUE(source.ReferenceHoldsTheTonesApart()) << name;
    // The LFE settings matter only where there is an LFE.
    const bool has_lfe = source.mask & kSpeakerLfe;
    for (uint32_t setting = 0; setting < kOutputSettingCount; ++setting) {
      for (const int lfe : {0b01, 0b00, 0b11, 0b10}) {
        const Cell cell{setting, (lfe & 1) != 0, (lfe & 2) != 0};
        if (!has_lfe && lfe != 0b01) continue;
        std::ostringstream where;
        where << name << " under OutputSetting " << setting << ", LFEType " << cell.lfe_type
              << ", LFEMixType " << cell.lfe_mix << ':';
        const std::optional<Pcm> out = Play(folder + "/" + name, cell);
        ASSERT_TRUE(out) << where.str() << " no PCM at 48 kHz with a mask of its channels";
        ASSERT_GE(out->Frames(), kFirstFrame + kWindowFrames) << where.str();
        // Without pass-through, the S/PDIF setting takes any layout.
        if (setting != kOutputSpdif) {
          EXPECT_LE(out->channels, OutputSettingMaxChannels(setting)) << where.str();
          EXPECT_EQ(out->mask & ~OutputSettingChannelMask(setting), 0u)
              << where.str() << " output 0x" << std::hex << out->mask
              << " names speakers the layout lacks";
        }
        const std::string faults = Judge(source, *out, cell);
        EXPECT_TRUE(faults.empty())
            << where.str() << " output 0x" << std::hex << out->mask << faults;
      }
    }
  }
}

}  // namespace
}  // namespace kelto
