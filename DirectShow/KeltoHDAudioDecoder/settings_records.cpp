/*
 * Turns settings into bytes and back in two independent forms. One is a fixed-size record with
 * fields at set offsets, whose decoder starts from the caller's current settings and keeps two of
 * them where the stored value is unusable. The other is a version number followed by 32-bit words,
 * read through a table for each version that says which property a word holds. The stream decoder
 * returns property and value pairs without applying them or checking their ranges.
 */
#include "DirectShow/KeltoHDAudioDecoder/settings_records.h"

#include <cmath>

#include "DirectShow/KeltoHDAudioDecoder/output_rules.h"

namespace kelto {
namespace {

// Offsets of the persisted record's fields; bytes 6 and 7 are reserved and written as zero.
enum PersistedOffset : size_t {
  kFormatFailureMuteAt = 0,
  kMuteOutputAt = 1,
  kUprateTo48KAt = 2,
  kLFETypeAt = 3,
  kLFEMixTypeAt = 4,
  kUseSystemOutputSettingsAt = 5,
  kDolbyAudioGainAt = 8,
  kChannelCapAt = 16,
  kOutputSettingAt = 20,
  kCompressionModeAt = 24,
  kCurrentRoomAt = 28,
  kVCDChannelAt = 32,
  kHeadphoneModeAt = 36,
  kSPDIFModeAt = 40,
};
// The last field must end the record, 40 + 4 = 44 bytes, so changing the record's size without
// moving this field stops the build.
static_assert(kSPDIFModeAt + 4 == kPersistedRecordBytes);

using P = CodecProperty;
using Slot = std::optional<CodecProperty>;

// The layouts of the stream's versions. Version 1 had FixedOneSetting where version 3 has none,
// and lacked the mute flag and the output limits; version 2 put one word before it; version 0
// began at OutputFormat.
constexpr Slot kVersion1[] = {P::LPCMOuputOptions,
                              P::MPEGOuputOptions,
                              P::AC3OuputOptions,
                              P::DTSOuputOptions,
                              P::OutputFormat,
                              P::OutputSetting,
                              P::CompressionMode,
                              P::LFEType,
                              P::LFEMixType,
                              P::FixedOneSetting,
                              P::UseSystemOutputSettings,
                              P::CurrentRoom,
                              P::VCDChannel,
                              P::SPDIFMode,
                              P::HeadphoneMode};
// The empty first slot stands for a word that is read past and not reported.
constexpr Slot kVersion2[] = {
    std::nullopt,       P::LPCMOuputOptions, P::MPEGOuputOptions, P::AC3OuputOptions,
    P::DTSOuputOptions, P::OutputFormat,     P::OutputSetting,    P::CompressionMode,
    P::LFEType,         P::LFEMixType,       P::FixedOneSetting,  P::UseSystemOutputSettings,
    P::CurrentRoom,     P::VCDChannel,       P::SPDIFMode,        P::HeadphoneMode};
// Fifteen slots less the four OuputOptions ones leave these 11; a slot added to kVersion1 would
// shift where this view starts.
constexpr std::span<const Slot> kVersion0 = std::span(kVersion1).last(11);

constexpr std::array<Slot, kCodecSettingCount> Version3() {
  std::array<Slot, kCodecSettingCount> slots;
  // A property's number is its slot here, so renumbering CodecProperty would change what stored
  // version 3 streams mean.
  for (size_t row = 0; row < kCodecSettingCount; ++row) slots[row] = static_cast<P>(row);
  return slots;
}
constexpr std::array<Slot, kCodecSettingCount> kVersion3 = Version3();

}  // namespace

PersistedRecord EncodePersistedRecord(const PersistedSettings& s) {
  // The braces zero the reserved bytes 6 and 7, which no store below touches.
  PersistedRecord record{};
  uint8_t* at = record.data();
  at[kFormatFailureMuteAt] = s.FormatFailureMute;
  at[kMuteOutputAt] = s.MuteOutput;
  at[kUprateTo48KAt] = s.UprateTo48K;
  at[kLFETypeAt] = s.LFEType;
  at[kLFEMixTypeAt] = s.LFEMixType;
  at[kUseSystemOutputSettingsAt] = s.UseSystemOutputSettings;
  Store<double>(at + kDolbyAudioGainAt, s.DolbyAudioGain);
  Store<uint32_t>(at + kChannelCapAt, s.ChannelCap);
  Store<uint32_t>(at + kOutputSettingAt, s.OutputSetting);
  Store<uint32_t>(at + kCompressionModeAt, s.CompressionMode);
  Store<uint32_t>(at + kCurrentRoomAt, s.CurrentRoom);
  Store<uint32_t>(at + kVCDChannelAt, s.VCDChannel);
  Store<uint32_t>(at + kHeadphoneModeAt, s.HeadphoneMode);
  Store<uint32_t>(at + kSPDIFModeAt, s.SPDIFMode);
  return record;
}

PersistedSettings DecodePersistedRecord(std::span<const uint8_t, kPersistedRecordBytes> record,
                                        const PersistedSettings& current) {
  const uint8_t* at = record.data();
  PersistedSettings s = current;
  // Any non-zero byte reads as true, so a stored 2 is written back as 1.
  s.FormatFailureMute = at[kFormatFailureMuteAt] != 0;
  s.MuteOutput = at[kMuteOutputAt] != 0;
  s.UprateTo48K = at[kUprateTo48KAt] != 0;
  s.LFEType = at[kLFETypeAt] != 0;
  s.LFEMixType = at[kLFEMixTypeAt] != 0;
  s.UseSystemOutputSettings = at[kUseSystemOutputSettingsAt] != 0;
  const double gain = Load<double>(at + kDolbyAudioGainAt);
  // An infinite or NaN gain leaves the current one in place.
  if (std::isfinite(gain)) s.DolbyAudioGain = gain;
  s.ChannelCap = Load<uint32_t>(at + kChannelCapAt);
  const uint32_t output_setting = Load<uint32_t>(at + kOutputSettingAt);
  // Codes 0 to 12 are taken; 13 and above keep the current setting, so no unknown layout code
  // enters through the record.
  if (output_setting < kOutputSettingCount) s.OutputSetting = output_setting;
  s.CompressionMode = Load<uint32_t>(at + kCompressionModeAt);
  s.CurrentRoom = Load<uint32_t>(at + kCurrentRoomAt);
  s.VCDChannel = Load<uint32_t>(at + kVCDChannelAt);
  s.HeadphoneMode = Load<uint32_t>(at + kHeadphoneModeAt);
  s.SPDIFMode = Load<uint32_t>(at + kSPDIFModeAt);
  return s;
}

SettingsStream EncodeSettingsStream(std::span<const uint32_t, kCodecSettingCount> values) {
  SettingsStream stream{};
  Store<uint16_t>(stream.data(), kSettingsStreamVersion);
  for (size_t row = 0; row < kCodecSettingCount; ++row) {
    Store<uint32_t>(stream.data() + kSettingsVersionBytes + kSettingsValueBytes * row, values[row]);
  }
  return stream;
}

std::span<const std::optional<CodecProperty>> SettingsStreamLayout(uint16_t version) {
  switch (version) {
    case 0:
      // The spans view constants that live as long as the program, so callers may keep them.
      return kVersion0;
    case 1:
      return kVersion1;
    case 2:
      return kVersion2;
    case 3:
      return kVersion3;
    default:
      return {};
  }
}

DecodedSettingsStream DecodeSettingsStream(ConstBytes stream) {
  DecodedSettingsStream decoded;
  if (stream.size() < kSettingsVersionBytes) return decoded;
  const auto layout = SettingsStreamLayout(Load<uint16_t>(stream.data()));
  ConstBytes words = stream.subspan(kSettingsVersionBytes);
  for (const std::optional<CodecProperty>& slot : layout) {
    // A short stream still yields the values before the cut, with complete left false: a version 1
    // stream of three whole words gives the first three properties. Bytes beyond the layout are
    // ignored.
    if (words.size() < kSettingsValueBytes) return decoded;
    if (slot) decoded.values.emplace_back(*slot, Load<uint32_t>(words.data()));
    // Moves on for an empty slot too, or every later word would be given to the wrong property.
    words = words.subspan(kSettingsValueBytes);
  }
  decoded.complete = true;
  return decoded;
}

}  // namespace kelto
