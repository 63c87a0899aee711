// The codec settings table in the registry and in the settings stream. Every value goes through
// GetValue and SetValue, so that their rules hold for stored and restored values too.
#include <vector>

#include "DirectShow/BaseClasses/persist_stream.h"
#include "DirectShow/KeltoHDAudioDecoder/audio_filter_public_api.h"
#include "DirectShow/KeltoHDAudioDecoder/settings_records.h"

namespace kelto {
namespace {

using P = CodecProperty;

VARIANT IntVariant(uint32_t value) {
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_INT;
  variant.intVal = static_cast<INT>(value);
  return variant;
}

// Reads up to `bytes`, however the stream hands them out; fewer at its end or on an error.
std::vector<uint8_t> ReadUpTo(IStream* stream, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  size_t have = 0;
  while (have < bytes) {
    ULONG read = 0;
    const HRESULT result =
        stream->Read(data.data() + have, static_cast<ULONG>(bytes - have), &read);
    if (FAILED(result) || read == 0) break;
    have += read;
  }
  data.resize(have);
  return data;
}

}  // namespace

uint32_t AudioFilterWithPublicAPI::TableValue(const CodecPropertyInfo& row) const {
  uint32_t value = 0;
  ReadProperty(row.id, &value);
  return value;
}

// A construction that failed may lack the key or a pin: without the key nothing is loaded, and
// the properties of a missing pin are refused.
void AudioFilterWithPublicAPI::LoadSettings() {
  CXReg* key = SettingsKey();
  if (!key) return;
  const uint32_t output_setting = key->QueryDWORD("OutputSetting", settings.OutputSetting);
  if (output_setting < kOutputSettingCount) settings.OutputSetting = output_setting;
  key->SetDWORD("OutputSetting", output_setting);
  for (const CodecPropertyInfo& row : CodecSettingTable()) {
    const uint32_t value = key->QueryDWORD(row.name, TableValue(row));
    const VARIANT variant = IntVariant(value);
    WriteProperty(row.id, value, variant);  // a refused value leaves the setting as it was
    key->SetDWORD(row.name, value);
  }
}

HRESULT AudioFilterWithPublicAPI::SaveSettings() {
  AudioFilter::SaveSettings();
  CXReg* key = SettingsKey();
  if (!key) return E_FAIL;
  for (const CodecPropertyInfo& row : CodecSettingTable()) key->SetDWORD(row.name, TableValue(row));
  return S_OK;
}

bool AudioFilterWithPublicAPI::SaveOneSetting(const CodecPropertyInfo& row) {
  CXReg* key = SettingsKey();
  return key && key->SetDWORD(row.name, TableValue(row));
}

// The settings layer's starting values; the other settings keep theirs.
HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::SetAllDefaults() {
  settings.OutputSetting = kOutput5_1;
  settings.AC3OuputOptions = kOutput7_1;
  settings.LPCMOuputOptions = kOutput7_1;
  settings.DTSOuputOptions = kOutput7_1;
  settings.TrueHDOutputOptions = kOutput7_1;
  settings.AACOutputOptions = kOutput7_1;
  settings.MPEGOuputOptions = kOutputStereo;
  settings.CompressionMode = 2;
  settings.LFEType = true;
  settings.LFEMixType = false;
  settings.MuteOutput = false;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::GetAllSettings(IStream* stream) {
  if (!stream) return E_POINTER;
  std::array<uint32_t, kCodecSettingCount> values;
  for (size_t row = 0; row < kCodecSettingCount; ++row) {
    values[row] = TableValue(CodecSettingTable()[row]);
  }
  const SettingsStream bytes = EncodeSettingsStream(values);
  return WriteExactly(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

// The values are set one by one as they stand in the stream; a stream that ends early keeps the
// ones already set and fails.
HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::SetAllSettings(IStream* stream) {
  if (!stream) return E_POINTER;
  std::vector<uint8_t> bytes = ReadUpTo(stream, kSettingsVersionBytes);
  if (bytes.size() < kSettingsVersionBytes) return E_INVALIDARG;
  const size_t layout = SettingsStreamLayout(kelto::Load<uint16_t>(bytes.data())).size();
  const std::vector<uint8_t> words = ReadUpTo(stream, layout * kSettingsValueBytes);
  bytes.insert(bytes.end(), words.begin(), words.end());
  const DecodedSettingsStream decoded = DecodeSettingsStream(bytes);
  for (const auto& [property, value] : decoded.values) {
    WriteProperty(property, value, IntVariant(value));
  }
  return decoded.complete ? S_OK : E_INVALIDARG;
}

}  // namespace kelto
