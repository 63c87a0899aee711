// The two byte records of the filter's settings: the one a saved filter graph keeps (through
// IPersistStream) and the settings stream of ICodecAPI's GetAllSettings and SetAllSettings. Both
// are little-endian and unpadded; these functions only turn them into values and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/codec_properties.h"
#include "support/bytes.h"

namespace kelto {

// The settings that a saved graph keeps.
struct PersistedSettings {
  bool FormatFailureMute = false;
  bool MuteOutput = false;
  bool UprateTo48K = false;
  bool LFEType = false;
  bool LFEMixType = false;
  bool UseSystemOutputSettings = false;
  double DolbyAudioGain = 1.0;
  uint32_t ChannelCap = 0;
  uint32_t OutputSetting = 0;
  uint32_t CompressionMode = 0;
  uint32_t CurrentRoom = 0;
  uint32_t VCDChannel = 0;
  uint32_t HeadphoneMode = 0;
  uint32_t SPDIFMode = 0;

  bool operator==(const PersistedSettings&) const = default;
};

inline constexpr size_t kPersistedRecordBytes = 44;
using PersistedRecord = std::array<uint8_t, kPersistedRecordBytes>;

PersistedRecord EncodePersistedRecord(const PersistedSettings& settings);
// The record's values over `current`. A value that the filter cannot use (an output setting
// beyond its table, a gain that is no finite number) keeps the current one.
PersistedSettings DecodePersistedRecord(std::span<const uint8_t, kPersistedRecordBytes> record,
                                        const PersistedSettings& current);

// The settings stream: a u16 version, then u32 values in the version's layout.
inline constexpr uint16_t kSettingsStreamVersion = 3;
inline constexpr size_t kSettingsVersionBytes = 2;
inline constexpr size_t kSettingsValueBytes = 4;
inline constexpr size_t kSettingsStreamBytes =
    kSettingsVersionBytes + kSettingsValueBytes * kCodecSettingCount;
using SettingsStream = std::array<uint8_t, kSettingsStreamBytes>;

// The current stream: every row of the codec settings table, in table order.
SettingsStream EncodeSettingsStream(std::span<const uint32_t, kCodecSettingCount> values);

// The properties that the values of a version set, in order; an empty slot is a word that is read
// and ignored. A version above the current one carries nothing that is read.
std::span<const std::optional<CodecProperty>> SettingsStreamLayout(uint16_t version);

struct DecodedSettingsStream {
  bool complete = false;  // the version and every value of its layout were there whole
  std::vector<std::pair<CodecProperty, uint32_t>> values;  // those there, ignored words left out
};
DecodedSettingsStream DecodeSettingsStream(ConstBytes stream);

}  // namespace kelto
