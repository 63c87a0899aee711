// The settings and facts that a host reads and changes through the filter's ICodecAPI face, each
// named by a property GUID. The first seventeen are the codec settings table: they are stored in
// the registry under their value names and travel in the settings stream, in this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/win32.h"

namespace kelto {

enum class CodecProperty : uint8_t {
  // The codec settings table, in its order.
  LPCMOuputOptions,
  MPEGOuputOptions,
  AC3OuputOptions,
  DTSOuputOptions,
  OutputFormat,
  OutputSetting,
  CompressionMode,
  LFEType,
  LFEMixType,
  UseSystemOutputSettings,
  CurrentRoom,
  VCDChannel,
  SPDIFMode,
  HeadphoneMode,
  MuteOutput,
  MaxSampleRate,
  MaxBitsPerSample,
  // The rest.
  SpeakerOutputSetting,
  InputStreamType,
  InputSampleRate,
  InputAvgBytesPerSec,
  InputCompressed,
  OutputPinPresent,
  OutputChannels,
  OutputSampleRate,
  OutputAvgBytesPerSec,
  FirstTimeStampMs,
  SPDIFPassThroughActive,
  FixedOneSetting,
  DDEX,
  DPL2,
  DTSES,
  DVS,
  RangeOnlyBoolean,
  SoundDevices,
  SaveAllSettingsAction,
  SaveOneSettingAction,
};

inline constexpr size_t kCodecSettingCount = 17;

// How GetParameterRange answers: no range, or 0 to `maximum` with or without a step of 1.
enum class RangeKind : uint8_t { kNone, kStepped, kUnstepped };

// How GetParameterValues answers.
enum class ValueListKind : uint8_t {
  kNone,
  kFixed,            // `values` as they stand
  kOutputSettings,   // `values`, sorted by the output-setting priority
  kSpeakerSettings,  // the output settings that the system's speakers can play
  kLfeType,          // by the input's channel count
  kHeadphoneMode,    // by the input's channel count
  kSoundDevices,     // strings: the system's sound devices
  kOutputFormats,    // strings: the standard output-format identifiers
};

struct CodecPropertyInfo {
  CodecProperty id;
  GUID guid;
  const char* name;  // the registry value name of a table row, and the name hosts use
  bool supported;    // IsSupported beyond the modifiable ones
  bool modifiable;
  std::optional<uint32_t> defaultValue;
  RangeKind range;
  int32_t rangeMaximum;
  ValueListKind list;
  std::span<const uint32_t> values;
};

// Every property, the table's rows first.
std::span<const CodecPropertyInfo> CodecProperties();
// The seventeen rows of the codec settings table.
std::span<const CodecPropertyInfo> CodecSettingTable();
const CodecPropertyInfo* FindCodecProperty(const GUID& guid);
const CodecPropertyInfo* FindCodecProperty(const char* name);
const CodecPropertyInfo& Info(CodecProperty id);

// The integer list of GetParameterValues, from what the system and the input offer. The input's
// channel count is absent when the filter has no input pin.
struct ValueListContext {
  uint32_t speakerConfig = 0;
  std::optional<uint32_t> inputChannels;
};
std::vector<uint32_t> IntegerValueList(const CodecPropertyInfo& property,
                                       const ValueListContext& context);

// Orders output-setting values as they are offered to the user.
void SortByOutputSettingPriority(std::span<uint32_t> values);

// The output-format identifiers that the OutputFormat list names, in its order.
std::span<const GUID> OutputFormatIdentifiers();

}  // namespace kelto
