// Where the filter's own settings meet the registry and a saved graph's stream.
//
// Registry values (REG_DWORD, under the settings key): "Convt24to16", "UprateTo48K",
// "DolbyAudioGain" in thousandths and "OutputSetting" are read at construction and written back at
// once; "DVS", "DPL2", "DDEX" and "DTSES" are only read. The graph's stream holds the 44-byte
// record of settings_records.h after the persistence prefix.
#include <algorithm>
#include <climits>
#include <cmath>

#include "DirectShow/BaseClasses/persist_stream.h"
#include "DirectShow/KeltoHDAudioDecoder/audio_filter.h"

namespace kelto {
namespace {

constexpr uint32_t kDefaultGainThousandths = 1000;
constexpr double kGainUnit = 0.001;
// What the filter reports as its record's largest size; the record itself is smaller.
constexpr int kRecordSizeMax = 96;

bool ReadFlag(const CXReg& key, const char* name) { return key.QueryDWORD(name, 0) != 0; }

// A factor in thousandths. Rounded, not truncated: 4007 thousandths are 4.00699999... as a
// double, and truncation would store one less on every round trip.
// A gain beyond what the stored word holds is held to its ends.
uint32_t GainThousandths(double gain) {
  const double thousandths =
      std::clamp(std::round(gain / kGainUnit), double{INT32_MIN}, double{INT32_MAX});
  return static_cast<uint32_t>(static_cast<int32_t>(thousandths));
}

}  // namespace

void AudioFilter::LoadRegistrySettings() {
  CXReg& key = *settings_key_;
  settings.Convt24to16 = ReadFlag(key, "Convt24to16");
  key.SetDWORD("Convt24to16", settings.Convt24to16);
  settings.UprateTo48K = ReadFlag(key, "UprateTo48K");
  key.SetDWORD("UprateTo48K", settings.UprateTo48K);
  const auto gain = static_cast<int32_t>(key.QueryDWORD("DolbyAudioGain", kDefaultGainThousandths));
  settings.DolbyAudioGain = gain * kGainUnit;
  key.SetDWORD("DolbyAudioGain", GainThousandths(settings.DolbyAudioGain));
  // A setting beyond the layout table is not taken; the stored word is written back as it was.
  const uint32_t output_setting = key.QueryDWORD("OutputSetting", kOutput5_1);
  if (output_setting < kOutputSettingCount) settings.OutputSetting = output_setting;
  key.SetDWORD("OutputSetting", output_setting);
  settings.DVS = key.QueryDWORD("DVS", 0);
  settings.DPL2 = ReadFlag(key, "DPL2");
  settings.DDEX = ReadFlag(key, "DDEX");
  settings.DTSES = ReadFlag(key, "DTSES");
}

HRESULT AudioFilter::SaveSettings() {
  if (!settings_key_) return E_FAIL;
  CXReg& key = *settings_key_;
  key.SetDWORD("Convt24to16", settings.Convt24to16);
  key.SetDWORD("UprateTo48K", settings.UprateTo48K);
  key.SetDWORD("DolbyAudioGain", GainThousandths(settings.DolbyAudioGain));
  key.SetDWORD("OutputSetting", settings.OutputSetting);
  return S_OK;
}

PersistedSettings AudioFilter::PersistedState() const {
  return {.FormatFailureMute = format_failure_mute_,
          .MuteOutput = settings.MuteOutput,
          .UprateTo48K = settings.UprateTo48K,
          .LFEType = settings.LFEType,
          .LFEMixType = settings.LFEMixType,
          .UseSystemOutputSettings = settings.UseSystemOutputSettings,
          .DolbyAudioGain = settings.DolbyAudioGain,
          .ChannelCap = channel_cap_,
          .OutputSetting = settings.OutputSetting,
          .CompressionMode = settings.CompressionMode,
          .CurrentRoom = settings.CurrentRoom,
          .VCDChannel = settings.VCDChannel,
          .HeadphoneMode = settings.HeadphoneMode,
          .SPDIFMode = settings.SPDIFMode};
}

void AudioFilter::ApplyPersistedState(const PersistedSettings& state) {
  format_failure_mute_ = state.FormatFailureMute;
  settings.MuteOutput = state.MuteOutput;
  settings.UprateTo48K = state.UprateTo48K;
  settings.LFEType = state.LFEType;
  settings.LFEMixType = state.LFEMixType;
  settings.UseSystemOutputSettings = state.UseSystemOutputSettings;
  settings.DolbyAudioGain = state.DolbyAudioGain;
  channel_cap_ = state.ChannelCap;
  settings.OutputSetting = state.OutputSetting;
  settings.CompressionMode = state.CompressionMode;
  settings.CurrentRoom = state.CurrentRoom;
  settings.VCDChannel = state.VCDChannel;
  settings.HeadphoneMode = state.HeadphoneMode;
  settings.SPDIFMode = state.SPDIFMode;
}

// The record goes out whole, and a stream that takes less is a failure.
HRESULT AudioFilter::WriteToStream(IStream* stream) {
  if (!stream) return E_POINTER;
  const PersistedRecord record = EncodePersistedRecord(PersistedState());
  return WriteExactly(stream, record.data(), static_cast<ULONG>(record.size()));
}

// The settings change only when the whole record was read.
HRESULT AudioFilter::ReadFromStream(IStream* stream) {
  if (!stream) return E_POINTER;
  PersistedRecord record;
  const HRESULT result = ReadExactly(stream, record.data(), static_cast<ULONG>(record.size()));
  if (FAILED(result)) return result;
  ApplyPersistedState(DecodePersistedRecord(record, PersistedState()));
  return S_OK;
}

int AudioFilter::SizeMax() { return kRecordSizeMax; }

std::optional<int64_t> AudioFilter::FirstTimeStamp() const {
  if (!first_time_stamp_valid_) return std::nullopt;
  return first_time_stamp_;
}

}  // namespace kelto
