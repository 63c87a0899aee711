/*
 * Keeps the codec properties in one constant table and answers lookups and value-list queries from
 * it. Rows stand in the enum's order, which is checked at compile time, so a property can be found
 * by index and the stored settings can be cut off as the leading rows. For a list of integers, the
 * row's list kind selects the source: the row's own values, the speaker configuration or the
 * input's channel count; output settings are then sorted by priority. The data has static storage,
 * so the spans, pointers and references handed out stay valid for the whole run.
 */
#include "DirectShow/KeltoHDAudioDecoder/codec_properties.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "DirectShow/KeltoHDAudioDecoder/filter_settings.h"
#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"

namespace kelto {
namespace {

// Setting bit 0x20 folds upper case onto lower case, so 'B' and 'b' both give 11. The character is
// not checked: callers must pass hexadecimal digits only, never a dash.
constexpr uint8_t HexDigit(char c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// Reads the most significant digit first: "1A" gives 1 * 16 + 10 = 26. Eight digits fill the 32
// bits; a ninth would push the first one out.
constexpr uint32_t HexField(const char* text, int digits) {
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i) value = value * 16 + HexDigit(text[i]);
  return value;
}

// A GUID from its registry text without braces, 8-4-4-4-12 hexadecimal digits.
constexpr GUID Guid(const char (&text)[37]) {
  // The parameter type accepts only a literal of 36 characters and its terminator. The dashes
  // stand at 8, 13, 18 and 23, so the first three fields start at 0, 9 and 14.
  GUID guid{HexField(text, 8),
            static_cast<uint16_t>(HexField(text + 9, 4)),
            static_cast<uint16_t>(HexField(text + 14, 4)),
            {}};
  // Data4 takes the fourth group, at 19 and 21, and the fifth, from 24 on. The step from 21 to 24
  // passes over the dash at 23.
  constexpr int kTailOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i)
    guid.Data4[i] = static_cast<uint8_t>(HexField(text + kTailOffsets[i], 2));
  return guid;
}

// For rows that have no integer list, or whose list is worked out at run time.
constexpr std::span<const uint32_t> kNoList;
// The table rows hold spans onto these arrays, not copies, so the arrays must keep static storage.
constexpr uint32_t kZeroToThree[] = {0, 1, 2, 3};
constexpr uint32_t kZeroToNine[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr uint32_t kZeroToTwelve[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr uint32_t kZeroToTwo[] = {0, 1, 2};
constexpr uint32_t kFlag[] = {0, 1};
constexpr uint32_t kOnlyZero[] = {0};
constexpr uint32_t kCompressionModes[] = {1, 2, 3};
// These are bit masks and not consecutive codes, so a range from 0 to a maximum would not describe
// them. 0xF includes both the AC-3 bit 0x1 and the DTS bit 0x8.
constexpr uint32_t kSpdifModes[] = {kSpdifAc3, kSpdifDts, 0xF};

// Keeps "no default" apart from a default of 0, which MuteOutput, for example, really has.
constexpr std::optional<uint32_t> kNoDefault;
using P = CodecProperty;
using R = RangeKind;
using L = ValueListKind;

// {id, GUID, name, supported, modifiable, default, range, range maximum, list, list values}
constexpr CodecPropertyInfo kProperties[] = {
    {P::LPCMOuputOptions, Guid("9EFBF0A7-86BA-493A-A5A6-DD0A524288FD"), "LPCMOuputOptions", false,
     true, 11, R::kNone, 0, L::kOutputSettings, kZeroToThree},
    {P::MPEGOuputOptions, Guid("DA283DF4-B7CC-4E73-A489-34BAAD82C7FD"), "MPEGOuputOptions", false,
     true, 0, R::kNone, 0, L::kOutputSettings, kZeroToThree},
    {P::AC3OuputOptions, Guid("D4977D6B-9522-4F02-B019-FD31D9D203C5"), "AC3OuputOptions", false,
     true, 11, R::kNone, 0, L::kOutputSettings, kZeroToNine},
    {P::DTSOuputOptions, Guid("DF937D9E-7503-4A23-9FB3-D3106A52ABA3"), "DTSOuputOptions", false,
     true, 11, R::kNone, 0, L::kOutputSettings, kZeroToTwelve},
    {P::OutputFormat, Guid("3C790028-C0CE-4256-B1A2-1B0FC8B1DCDC"), "OutputFormat", false, true, 0,
     R::kNone, 0, L::kOutputFormats, kNoList},
    {P::OutputSetting, Guid("1AA9AB81-84E1-4E32-BD8C-FD17A00B78A3"), "OutputSetting", false, true,
     11, R::kStepped, 12, L::kOutputSettings, kZeroToTwelve},
    {P::CompressionMode, Guid("E23B4326-240F-4B79-A168-A7DAD4F96285"), "CompressionMode", false,
     true, 2, R::kStepped, 3, L::kFixed, kCompressionModes},
    {P::LFEType, Guid("6C904990-1E0D-432B-9209-D27BC143610E"), "LFEType", false, true, 1,
     R::kStepped, 1, L::kLfeType, kNoList},
    // A flag like LFEType beside it; it may be set for any input.
    {P::LFEMixType, Guid("1B8B2F9B-0BFE-4D50-9781-D28A9A55D345"), "LFEMixType", false, true, 0,
     R::kStepped, 1, L::kFixed, kFlag},
    {P::UseSystemOutputSettings, Guid("12162DEB-26ED-41C0-8BA3-09E6EA5A0868"),
     "UseSystemOutputSettings", false, true, 1, R::kStepped, 1, L::kFixed, kFlag},
    {P::CurrentRoom, Guid("7CCB1A30-D4EC-424B-AA7D-0A054A9A8146"), "CurrentRoom", false, true, 0,
     R::kUnstepped, 3, L::kFixed, kZeroToThree},
    {P::VCDChannel, Guid("B8BD6C08-4D4C-4F23-B6B6-A0D4E27754B1"), "VCDChannel", false, true, 0,
     R::kUnstepped, 2, L::kFixed, kZeroToTwo},
    {P::SPDIFMode, Guid("3B9EC1A2-4081-4B04-9458-8D15D2781DED"), "SPDIFMode", false, true, 9,
     R::kNone, 0, L::kFixed, kSpdifModes},
    {P::HeadphoneMode, Guid("D160EF62-B512-42F1-A8F1-B1B417B5A918"), "HeadphoneMode", false, true,
     1, R::kUnstepped, 3, L::kHeadphoneMode, kNoList},
    {P::MuteOutput, Guid("68E07E23-8439-405B-8737-12D1E939C4B0"), "MuteOutput", false, true, 0,
     R::kNone, 0, L::kNone, kNoList},
    {P::MaxSampleRate, Guid("8EE04157-BC97-4805-8ABD-03B3F9A450D3"), "MaxSampleRate", false, true,
     0xFFFFFFFF, R::kNone, 0, L::kNone, kNoList},
    {P::MaxBitsPerSample, Guid("4A0B2839-CA55-4B52-9442-B5B25E4F6751"), "MaxBitsPerSample", false,
     true, 0xFFFFFFFF, R::kNone, 0, L::kNone, kNoList},

    {P::SpeakerOutputSetting, Guid("8E0EE94F-44C0-4689-87CA-D80219AD62DC"), "SpeakerOutputSetting",
     true, false, 11, R::kStepped, 12, L::kSpeakerSettings, kNoList},
    {P::InputStreamType, Guid("E4DA78F3-B45F-4CE2-82B3-C87528434185"), "InputStreamType", true,
     false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::InputSampleRate, Guid("D04C54CF-99A7-4AFD-BA3D-2E2A0CE96DC5"), "InputSampleRate", true,
     false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::InputAvgBytesPerSec, Guid("09A27A91-78D9-43C3-9927-221ECFFB714F"), "InputAvgBytesPerSec",
     true, false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::InputCompressed, Guid("FD106BE2-44A7-4F63-828C-8AD3951A7D98"), "InputCompressed", true,
     false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::OutputPinPresent, Guid("6622E083-7F17-43B6-82AC-DF5656F6C06C"), "OutputPinPresent", true,
     false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::OutputChannels, Guid("1E0F13AA-F9D6-45E7-BBBB-222EFBD7C981"), "OutputChannels", true, false,
     kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::OutputSampleRate, Guid("51031A4A-7A81-4358-8EDE-01C5098D2945"), "OutputSampleRate", true,
     false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::OutputAvgBytesPerSec, Guid("C9B67A02-1D65-4D06-B3B2-B3C24F31843C"), "OutputAvgBytesPerSec",
     true, false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::FirstTimeStampMs, Guid("FA9C5117-3A23-42CB-ACC8-6E80CC082AB9"), "FirstTimeStampMs", false,
     false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::SPDIFPassThroughActive, Guid("7B61526B-CEDB-491D-B534-A171B64A2A87"),
     "SPDIFPassThroughActive", false, false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::FixedOneSetting, Guid("512072B1-A4DC-4314-9063-5F62FE218F65"), "FixedOneSetting", false,
     false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
    {P::DDEX, Guid("3553EE06-4CA4-4D6A-AC67-3E9E7FDFABFF"), "DDEX", false, false, kNoDefault,
     R::kStepped, 1, L::kFixed, kFlag},
    {P::DPL2, Guid("35658E52-B514-488F-A9F9-85DC86FFE196"), "DPL2", false, false, kNoDefault,
     R::kStepped, 1, L::kFixed, kFlag},
    {P::DTSES, Guid("327514A2-9D0D-4494-B58B-1DFE96F39951"), "DTSES", false, false, kNoDefault,
     R::kStepped, 1, L::kFixed, kFlag},
    {P::DVS, Guid("EB936502-2049-4CAE-9530-16E0844BC17F"), "DVS", false, false, kNoDefault,
     R::kStepped, 2, L::kFixed, kZeroToTwo},
    {P::RangeOnlyBoolean, Guid("1463261A-7D6F-43B3-91B6-48C333B8240D"), "RangeOnlyBoolean", false,
     false, kNoDefault, R::kStepped, 1, L::kFixed, kFlag},
    {P::SoundDevices, Guid("5B95F35B-5D01-472D-B7B4-575C1C3CA3A2"), "SoundDevices", true, false,
     kNoDefault, R::kNone, 0, L::kSoundDevices, kNoList},
    {P::SaveAllSettingsAction, Guid("05CDD885-984E-4EE9-979C-DB768128E9A9"),
     "SaveAllSettingsAction", false, true, 0, R::kUnstepped, 0, L::kFixed, kOnlyZero},
    {P::SaveOneSettingAction, Guid("84A0ABB9-536A-4A87-A869-C071CF874CAF"), "SaveOneSettingAction",
     false, false, kNoDefault, R::kNone, 0, L::kNone, kNoList},
};

// Info() finds a property by its position.
constexpr bool InEnumOrder() {
  // Walks the rows that exist, so a row out of place stops the build. An enumerator added at the
  // end needs its row added too, because the loop has nothing to compare it with.
  for (size_t i = 0; i < std::size(kProperties); ++i) {
    if (static_cast<size_t>(kProperties[i].id) != i) return false;
  }
  return true;
}
static_assert(InEnumOrder());
// Ties the count to the enum: MaxBitsPerSample has index 16, so the settings table is 17 rows
// long. A new stored setting has to go before the end of that block and raise the count.
static_assert(static_cast<size_t>(CodecProperty::MaxBitsPerSample) + 1 == kCodecSettingCount);

constexpr GUID kOutputFormats[] = {
    Guid("696E1D31-548F-4036-825F-7026C60011BD"),  // PCM
    Guid("696E1D32-548F-4036-825F-7026C60011BD"),  // S/PDIF PCM
    Guid("696E1D33-548F-4036-825F-7026C60011BD"),  // S/PDIF bitstream
    Guid("696E1D34-548F-4036-825F-7026C60011BD"),  // PCM for headphones
    Guid("696E1D30-548F-4036-825F-7026C60011BD"),  // matrix-encoded stereo PCM
};

// The order in which output settings are offered.
constexpr std::array<uint32_t, kOutputSettingCount> kOutputSettingPriority = {0, 1, 2, 3,  4,  5, 6,
                                                                              7, 8, 9, 10, 11, 12};

// DirectSound speaker configurations (the low byte of the configuration word).
constexpr uint32_t kSpeaker7_1 = 7;
constexpr uint32_t kSpeaker7_1Surround = 8;
// Indexed by the configuration code, giving the most channels that a setting may have to be
// listed: code 3 allows 4, code 6 allows 6.
constexpr std::array<uint32_t, 9> kSpeakerChannels = {2, 2, 2, 4, 2, 4, 6, 8, 8};

// Collects the settings that fit the speakers, in ascending order. Channel count alone cannot
// separate the two 7.1 layouts, as codes 7 and 8 both allow 8 channels, so each code also drops
// the other's layout.
std::vector<uint32_t> SpeakerSettings(uint32_t config) {
  // The upper bytes can carry the speaker geometry and would spoil the index: 0x00140004 becomes
  // 4.
  const uint32_t code = config & 0xFF;
  std::vector<uint32_t> values;
  // A code of 9 or more has no entry in the channel table and gives an empty list.
  if (code >= kSpeakerChannels.size()) return values;
  for (uint32_t setting = 0; setting < kOutputSettingCount; ++setting) {
    if (OutputSettingMaxChannels(setting) > kSpeakerChannels[code]) continue;
    // The two 7.1 layouts are told apart by their masks.
    if (code == kSpeaker7_1 && setting == kOutput7_1) continue;
    // Code 7 thus leaves out setting 11 and keeps 12 in the running, while code 8 does the
    // reverse.
    if (code == kSpeaker7_1Surround && setting == kOutput7_1Wide) continue;
    values.push_back(setting);
  }
  return values;
}

// True for 3 and for 5 to 8 channels. Mono, stereo and four-channel input are left out, as is
// anything above 8.
bool LfeWorthOffering(uint32_t channels) {
  return channels == 3 || (channels >= 5 && channels <= 8);
}

}  // namespace

std::span<const CodecPropertyInfo> CodecProperties() { return kProperties; }

std::span<const CodecPropertyInfo> CodecSettingTable() {
  return CodecProperties().first(kCodecSettingCount);
}

// Scans the rows and returns null for a GUID that none of them has, so callers must test the
// result.
const CodecPropertyInfo* FindCodecProperty(const GUID& guid) {
  for (const CodecPropertyInfo& property : kProperties) {
    // A GUID has no padding, so comparing its 16 bytes compares its fields exactly.
    if (std::memcmp(&property.guid, &guid, sizeof guid) == 0) return &property;
  }
  return nullptr;
}

// Matches letter for letter, case included, and with the spelling used in the table, such as
// "LPCMOuputOptions". The name must not be null, because strcmp reads it at once.
const CodecPropertyInfo* FindCodecProperty(const char* name) {
  for (const CodecPropertyInfo& property : kProperties) {
    if (std::strcmp(property.name, name) == 0) return &property;
  }
  return nullptr;
}

// There is no bounds check: the id must be a real enumerator, not a number cast from outside.
const CodecPropertyInfo& Info(CodecProperty id) { return kProperties[static_cast<size_t>(id)]; }

// Turns the priority list around into a rank for each setting, then sorts by rank. {5, 0xFFFFFFFF,
// 0} becomes {0xFFFFFFFF, 0, 5}, since a value outside the table ranks -1 and comes first.
void SortByOutputSettingPriority(std::span<uint32_t> values) {
  std::array<int, kOutputSettingCount> position;
  // A setting that the priority list did not name would keep -1 and so sort ahead of the named
  // ones.
  position.fill(-1);
  for (size_t i = 0; i < kOutputSettingPriority.size(); ++i) {
    // The entries of the priority list serve as indexes here, so each must stay below
    // kOutputSettingCount.
    position[kOutputSettingPriority[i]] = static_cast<int>(i);
  }
  const auto rank = [&](uint32_t value) { return value < position.size() ? position[value] : -1; };
  // Values of equal rank, such as several unknown ones, keep the order they came in.
  std::stable_sort(values.begin(), values.end(),
                   [&](uint32_t a, uint32_t b) { return rank(a) < rank(b); });
}

// Builds a fresh vector on each call, because some lists follow the speakers or the input. An
// empty result is an ordinary answer: the kinds that are reported as strings, or have no list, end
// that way.
std::vector<uint32_t> IntegerValueList(const CodecPropertyInfo& property,
                                       const ValueListContext& context) {
  std::vector<uint32_t> values;
  switch (property.list) {
    case ValueListKind::kFixed:
    case ValueListKind::kOutputSettings:
      // Copied because the sort below works in place and the table is constant.
      values.assign(property.values.begin(), property.values.end());
      break;
    case ValueListKind::kSpeakerSettings:
      values = SpeakerSettings(context.speakerConfig);
      break;
    case ValueListKind::kLfeType:
      // 0 is offered whatever the input; 1 joins it only when the channel count is known and
      // suits. Input of 6 channels gives {0, 1}; stereo, or no input pin, gives {0}.
      values = {0};
      if (context.inputChannels && LfeWorthOffering(*context.inputChannels)) values.push_back(1);
      break;
    case ValueListKind::kHeadphoneMode:
      // Stereo input gives {3, 1, 2}, six channels give {3, 1}, and eight channels or no input pin
      // give {3}. The optional is tested before it is read, as it is empty without a pin.
      values = {kHeadphoneNone};
      if (context.inputChannels && *context.inputChannels <= 6) {
        values.push_back(kHeadphoneExternal);
        if (*context.inputChannels == 2) values.push_back(kHeadphoneEffect);
      }
      break;
    case ValueListKind::kNone:
    case ValueListKind::kSoundDevices:
    case ValueListKind::kOutputFormats:
      break;
  }
  // Only output-setting codes may be ranked this way. Headphone modes are a different set of
  // numbers, and sorting them here would turn {3, 1, 2} into {1, 2, 3}.
  if (property.list == ValueListKind::kOutputSettings ||
      property.list == ValueListKind::kSpeakerSettings) {
    SortByOutputSettingPriority(values);
  }
  return values;
}

// IntegerValueList() returns nothing for the kOutputFormats kind; its identifiers come from here.
std::span<const GUID> OutputFormatIdentifiers() { return kOutputFormats; }

}  // namespace kelto
