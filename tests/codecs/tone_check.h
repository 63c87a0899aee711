// Where the tone of each source speaker went: one frequency a speaker in the source, and its
// amplitude measured in every decoded channel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "support/channel_mask.h"
#include "tests/codecs/codec_test_support.h"

namespace kelto::testing {

struct SpeakerTone {
  uint32_t speaker;  // a speaker bit
  double frequency;
};

// A tone per speaker, apart enough for a one-second window to tell them apart; the LFE's is low.
inline double ToneFrequency(uint32_t speaker) {
  switch (speaker) {
    case 0x1:
      return 400;
    case 0x2:
      return 600;
    case 0x4:
      return 800;
    case 0x8:
      return 50;
    case 0x10:
      return 1000;
    case 0x20:
      return 1200;
    case 0x100:
      return 1400;
    case 0x200:
      return 1000;  // a side pair stands in for the back pair in the sources
    case 0x400:
      return 1200;
    default:
      return 1600;
  }
}

// ffmpeg's name of a speaker.
inline std::string SpeakerName(uint32_t speaker) {
  constexpr const char* kNames[] = {"FL",  "FR",  "FC", "LFE", "BL", "BR",
                                    "FLC", "FRC", "BC", "SL",  "SR"};
  const int bit = std::countr_zero(speaker);
  return bit < 11 ? kNames[bit] : "FL";
}

// The amplitude (1.0 full scale) of one frequency in one channel of interleaved 16-bit PCM.
inline double ToneAmplitude(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t channel,
                            double frequency, uint32_t rate, size_t first, size_t count) {
  const double w = 2 * std::numbers::pi * frequency / rate;
  double re = 0, im = 0;
  for (size_t i = 0; i < count; ++i) {
    const double x = pcm[(first + i) * channels + channel] / 32768.0;
    re += x * std::cos(w * double(i));
    im += x * std::sin(w * double(i));
  }
  return 2 * std::sqrt(re * re + im * im) / double(count);
}

// Each speaker of `stream_mask` reaches its own speaker of `output_mask` when that has it, or is
// mixed audibly into the others; no full-range speaker reaches the LFE. `pcm` is 48 kHz, one
// channel a speaker of `output_mask` in mask order, decoded from tones at 1/8 of full scale.
inline void ExpectEverySpeakerHeard(const std::vector<int16_t>& pcm, uint32_t output_mask,
                                    uint32_t stream_mask, size_t first, size_t count,
                                    const std::string& where) {
  std::vector<uint32_t> outputs;
  for (uint32_t rest = output_mask; rest; rest &= rest - 1) outputs.push_back(LowestSpeaker(rest));
  const auto channels = static_cast<uint32_t>(outputs.size());
  for (uint32_t rest = stream_mask; rest; rest &= rest - 1) {
    const uint32_t speaker = LowestSpeaker(rest);
    double heard = 0, own = -1, loudest = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      const double a = ToneAmplitude(pcm, channels, c, ToneFrequency(speaker), 48000, first, count);
      if (outputs[c] == kSpeakerLfe) {
        if (speaker != kSpeakerLfe) {
          EXPECT_LT(a, 0.001) << where << ": LFE carries " << speaker;
        }
        continue;
      }
      heard += a * a;
      loudest = std::max(loudest, a);
      if (outputs[c] == speaker) own = a;
    }
    if (speaker == kSpeakerLfe) continue;
    // -20 dB of the source's level is audible in any mix.
    EXPECT_GT(std::sqrt(heard), 0.0125) << where << ": lost speaker " << speaker;
    if (own >= 0) {
      EXPECT_GT(own, 0.04) << where << ": speaker " << speaker;
      EXPECT_GE(own, loudest) << where << ": speaker " << speaker;
    }
  }
}

// The ffmpeg layout name and join map of a source made of the tones of `mask`'s speakers.
inline std::string FfmpegToneSource(const std::string& layout, uint32_t mask, uint32_t seconds) {
  // Built by appending only: GCC 12 misjudges some concatenations of literals and strings.
  std::string inputs, filter, map;
  int n = 0;
  for (uint32_t rest = mask; rest; rest &= rest - 1, ++n) {
    const uint32_t speaker = LowestSpeaker(rest);
    inputs += " -f lavfi -i sine=frequency=";
    inputs += std::to_string(int(ToneFrequency(speaker)));
    inputs += ":sample_rate=48000:duration=";
    inputs += std::to_string(seconds);
    filter += '[';
    filter += std::to_string(n);
    filter += ":a]";
    if (n) map += '|';
    map += std::to_string(n);
    map += ".0-";
    map += SpeakerName(speaker);
  }
  std::string command = inputs;
  command += " -filter_complex \"";
  command += filter;
  command += "join=inputs=";
  command += std::to_string(n);
  command += ":channel_layout=";
  command += layout;
  command += ":map=";
  command += map;
  command += '"';
  return command;
}

// One second of the tones of `mask`'s speakers in ffmpeg's `layout`, encoded by ffmpeg with
// `encoder` (codec and muxer options) into a file `name`; none when ffmpeg cannot make it.
inline std::optional<std::vector<uint8_t>> FfmpegToneStream(const std::string& layout,
                                                            uint32_t mask,
                                                            const std::string& encoder,
                                                            const std::string& name) {
  const std::string file = TempPath(name);
  std::string command = "ffmpeg -v quiet -y";
  command += FfmpegToneSource(layout, mask, 1);
  command += " " + encoder + " '";
  command += file + "' && echo ok";
  if (!RunCommand(command)) return std::nullopt;
  return ReadFile(file);
}

}  // namespace kelto::testing
