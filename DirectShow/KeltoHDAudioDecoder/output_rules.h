// The PCM format that the filter asks of its output pin, from the stream, the settings and the
// channel limit of the chain. Pure functions: they change nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "DirectShow/KeltoHDAudioDecoder/input_media_types.h"
#include "support/audio_format.h"

namespace kelto {

inline constexpr uint32_t kOutputSettingCount = 13;
inline constexpr uint32_t kSpdifSampleRate = 48000;
inline constexpr uint32_t kSpdifBitsPerSample = 16;
inline constexpr uint32_t kSpdifChannels = 2;

// The row of the layout tables for a setting; an unknown code, which the registry may hold, reads
// as 5.1.
uint32_t OutputSettingRow(uint32_t setting);
uint32_t OutputSettingMaxChannels(uint32_t setting);
uint32_t OutputSettingChannelMask(uint32_t setting);  // the speakers the layout may use

// The layout for the low byte of a DirectSound speaker configuration (DSSPEAKER_*).
uint32_t SpeakerConfigToOutputSetting(uint32_t config);

// What the rules look at.
struct OutputRuleInputs {
  const FilterSettings& settings;
  const InputFormat& input;
  std::optional<AudioFormatRecord> detected;  // the assembler's, once it has started
  uint32_t channelCap = 8;                    // of the chain
};

bool IsSPDIFPassThrough(const FilterSettings& settings, StreamType stream);
uint32_t CapChannels(const FilterSettings& settings, uint32_t channels);

uint32_t ChooseOutputSampleRate(const OutputRuleInputs& in);
uint32_t ChooseOutputBitsPerSample(const OutputRuleInputs& in);
uint32_t ChooseOutputChannels(const OutputRuleInputs& in);
uint32_t ChooseOutputChannelMask(const OutputRuleInputs& in, uint32_t channels);

// The output pin's format as it stands, and what the chain delivers.
struct CurrentOutput {
  AudioFormatRecord format;
  bool spdifSubtype = false;
};
bool OutputFormatChanged(const FilterSettings& settings, StreamType stream,
                         const CurrentOutput& pin, const AudioFormatRecord& chain);

}  // namespace kelto
