// Reading and changing the filter's settings by property identifier, and the facts of the current
// input and output.
#include <new>

#include "DirectShow/KeltoHDAudioDecoder/audio_filter_public_api.h"
#include "DirectShow/KeltoHDAudioDecoder/input_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "DirectShow/KeltoHDAudioDecoder/output_pin.h"

namespace kelto {
namespace {

using P = CodecProperty;

constexpr uint32_t kSampleRateStep = 48000;  // the output's rate limit is a multiple of it
constexpr uint32_t kLeastBitsPerSample = 16;
constexpr int64_t kTimeUnitsPerMs = 10000;
constexpr uint32_t kSaveEverything = 0;

uint32_t Word(const VARIANT& value) { return static_cast<uint32_t>(value.lVal); }

void SetWord(VARIANT* value, uint32_t word) {
  value->vt = VT_INT;
  value->intVal = static_cast<INT>(word);
}

const CodecPropertyInfo* Find(const GUID* api) { return api ? FindCodecProperty(*api) : nullptr; }

// The settings that are a plain word or flag of the filter. A layout code indexes the output
// tables; HeadphoneMode and DVS are set by their own rules, and so are the flags that are not here.
struct WordField {
  CodecProperty id;
  uint32_t FilterSettings::*field;
  bool layoutCode;
  bool writable;
};
constexpr WordField kWordFields[] = {
    {P::LPCMOuputOptions, &FilterSettings::LPCMOuputOptions, true, true},
    {P::MPEGOuputOptions, &FilterSettings::MPEGOuputOptions, true, true},
    {P::AC3OuputOptions, &FilterSettings::AC3OuputOptions, true, true},
    {P::DTSOuputOptions, &FilterSettings::DTSOuputOptions, true, true},
    {P::OutputSetting, &FilterSettings::OutputSetting, true, true},
    {P::SpeakerOutputSetting, &FilterSettings::OutputSetting, true, true},
    {P::CompressionMode, &FilterSettings::CompressionMode, false, true},
    {P::CurrentRoom, &FilterSettings::CurrentRoom, false, true},
    {P::VCDChannel, &FilterSettings::VCDChannel, false, true},
    {P::SPDIFMode, &FilterSettings::SPDIFMode, false, true},
    {P::HeadphoneMode, &FilterSettings::HeadphoneMode, false, false},
    {P::DVS, &FilterSettings::DVS, false, false},
};

struct FlagField {
  CodecProperty id;
  bool FilterSettings::*field;
};
constexpr FlagField kFlagFields[] = {
    {P::LFEType, &FilterSettings::LFEType},
    {P::LFEMixType, &FilterSettings::LFEMixType},
    {P::UseSystemOutputSettings, &FilterSettings::UseSystemOutputSettings},
    {P::MuteOutput, &FilterSettings::MuteOutput},
    {P::DDEX, &FilterSettings::DDEX},
    {P::DPL2, &FilterSettings::DPL2},
    {P::DTSES, &FilterSettings::DTSES},
};

template <class Field, size_t N>
const Field* FindField(const Field (&fields)[N], CodecProperty id) {
  for (const Field& field : fields) {
    if (field.id == id) return &field;
  }
  return nullptr;
}

}  // namespace

CUnknown* AudioFilterWithPublicAPI::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) AudioFilterWithPublicAPI(kAudioFilterName, outer, result);
}

// The settings layer's own starting values, then what the registry holds.
AudioFilterWithPublicAPI::AudioFilterWithPublicAPI(const wchar_t* name, IUnknown* outer,
                                                   HRESULT* result)
    : AudioFilter(name, outer, result) {
  SetAllDefaults();
  LoadSettings();
}

HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::NonDelegatingQueryInterface(REFIID iid,
                                                                                void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_ICodecAPI) return GetInterface(static_cast<ICodecAPI*>(this), out);
  return AudioFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::IsSupported(const GUID* api) {
  if (!api) return E_POINTER;
  const CodecPropertyInfo* property = Find(api);
  return property && (property->modifiable || property->supported) ? S_OK : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::IsModifiable(const GUID* api) {
  if (!api) return E_POINTER;
  const CodecPropertyInfo* property = Find(api);
  return property && property->modifiable ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::GetDefaultValue(const GUID* api,
                                                                    VARIANT* value) {
  if (!api || !value) return E_POINTER;
  value->vt = VT_INT;
  const CodecPropertyInfo* property = Find(api);
  if (!property || !property->defaultValue) return S_FALSE;
  SetWord(value, *property->defaultValue);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::GetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  value->vt = VT_INT;
  const CodecPropertyInfo* property = Find(api);
  uint32_t word = 0;
  const HRESULT result = property ? ReadProperty(property->id, &word) : S_FALSE;
  // Only a first time stamp not yet seen leaves the value as it was.
  if (property && property->id == P::FirstTimeStampMs && result == S_FALSE) return result;
  SetWord(value, word);
  return result;
}

HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::SetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  const CodecPropertyInfo* property = Find(api);
  if (!property) return S_FALSE;
  return WriteProperty(property->id, Word(*value), *value);
}

HRESULT AudioFilterWithPublicAPI::ReadProperty(CodecProperty id, uint32_t* value) const {
  *value = 0;
  if (const WordField* word = FindField(kWordFields, id)) {
    *value = settings.*word->field;
    return S_OK;
  }
  if (const FlagField* flag = FindField(kFlagFields, id)) {
    *value = settings.*flag->field;
    return S_OK;
  }
  const InputPin* input = Input();
  const OutputPin* output = Output();
  const auto from_input = [&](uint32_t InputFormat::*field) {
    if (input) *value = input->Format().*field;
    return input ? S_OK : E_FAIL;
  };
  const auto from_output = [&](uint32_t fact) {
    if (output) *value = fact;
    return output ? S_OK : E_FAIL;
  };
  switch (id) {
    case P::OutputFormat:
      return S_OK;
    case P::FixedOneSetting:
      *value = 1;
      return S_OK;
    case P::MaxSampleRate:
      return from_output(output ? output->GetMaxSampleRate() : 0);
    case P::MaxBitsPerSample:
      return from_output(output ? output->GetMaxBitsPerSample() : 0);
    case P::InputStreamType:
      from_input(&InputFormat::reportedStreamType);
      return S_OK;
    case P::InputSampleRate:
      return from_input(&InputFormat::sampleRate);
    case P::InputAvgBytesPerSec:
      return from_input(&InputFormat::avgBytesPerSec);
    case P::InputCompressed:
      if (input) *value = input->Format().compressed;
      return input ? S_OK : E_FAIL;
    case P::OutputPinPresent:
      *value = output != nullptr;
      return S_OK;
    case P::OutputChannels:
      return from_output(output ? output->Negotiated().channels : 0);
    case P::OutputSampleRate:
      return from_output(output ? output->Negotiated().sampleRate : 0);
    case P::OutputAvgBytesPerSec:
      return from_output(output ? output->Negotiated().avgBytesPerSec : 0);
    case P::FirstTimeStampMs: {
      const std::optional<int64_t> first = FirstTimeStamp();
      if (!first) return S_FALSE;
      *value = static_cast<uint32_t>(*first / kTimeUnitsPerMs);
      return S_OK;
    }
    case P::SPDIFPassThroughActive:
      *value = IsSPDIFPassThrough();
      return S_OK;
    default:
      return S_FALSE;
  }
}

HRESULT AudioFilterWithPublicAPI::WriteProperty(CodecProperty id, uint32_t v,
                                                const VARIANT& variant) {
  FilterSettings& s = settings;
  OutputPin* output = Output();
  // One virtualizer at a time: while another is active this one takes no value, not even 0.
  const auto virtualizer = [this, v](bool& field) {
    if (IsVirtualizerActive() && !field) return S_FALSE;
    field = v != 0;
    return S_OK;
  };
  switch (id) {
    case P::UseSystemOutputSettings:
      s.UseSystemOutputSettings = v != 0;
      if (s.UseSystemOutputSettings) {
        WriteProperty(P::OutputSetting, SpeakerConfigToOutputSetting(SystemSpeakerConfig), variant);
      }
      return S_OK;
    case P::HeadphoneMode:
      return SetHeadphoneMode(v);
    case P::DDEX:
      return virtualizer(s.DDEX);
    case P::DPL2:
      return virtualizer(s.DPL2);
    case P::DVS:
      if (IsVirtualizerActive() && s.DVS == 0) return S_FALSE;
      s.DVS = v;
      return S_OK;
    case P::MaxSampleRate:
      if (!output || v % kSampleRateStep != 0) return S_FALSE;
      output->SetMaxSampleRate(v);
      return S_OK;
    case P::MaxBitsPerSample:
      if (!output || v < kLeastBitsPerSample) return S_FALSE;
      output->SetMaxBitsPerSample(v);
      return S_OK;
    case P::SaveAllSettingsAction:
      if (v == kSaveEverything) SaveSettings();
      return S_OK;
    case P::SaveOneSettingAction: {
      // The value carries the address of the identifier of the row to save.
      const CodecPropertyInfo* row = Find(static_cast<const GUID*>(variant.byref));
      if (row && static_cast<size_t>(row->id) < kCodecSettingCount) SaveOneSetting(*row);
      return S_OK;
    }
    default:
      break;
  }
  if (const WordField* word = FindField(kWordFields, id); word && word->writable) {
    // The layout codes index tables of kOutputSettingCount rows; a larger one is refused.
    if (word->layoutCode && v >= kOutputSettingCount) return S_FALSE;
    s.*word->field = v;
    return S_OK;
  }
  if (const FlagField* flag = FindField(kFlagFields, id)) {
    s.*flag->field = v != 0;
    return S_OK;
  }
  return S_FALSE;  // read-only, or no property of ours
}

bool AudioFilterWithPublicAPI::IsVirtualizerActive() const {
  const bool headphones =
      settings.OutputSetting == kOutputHeadphones &&
      (settings.HeadphoneMode == kHeadphoneExternal || settings.HeadphoneMode == kHeadphoneEffect);
  return headphones || settings.DVS != 0 || settings.DDEX || settings.DPL2;
}

// A headphone renderer asked for while the output is not set to headphones and another
// virtualizer is on gives way to plain output.
HRESULT AudioFilterWithPublicAPI::SetHeadphoneMode(uint32_t mode) {
  settings.HeadphoneMode = mode;
  const bool renderer = mode == kHeadphoneExternal || mode == kHeadphoneEffect;
  if (renderer && IsVirtualizerActive() && settings.OutputSetting != kOutputHeadphones) {
    settings.HeadphoneMode = kHeadphoneNone;
    return S_FALSE;
  }
  return S_OK;
}

// The filter sends no change events.
HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::RegisterForEvent(const GUID*, LONG_PTR) {
  return E_FAIL;
}
HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::UnregisterForEvent(const GUID*) {
  return E_FAIL;
}
HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::SetValueWithNotify(const GUID*, VARIANT*,
                                                                       GUID**, ULONG*) {
  return E_FAIL;
}
HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::SetAllDefaultsWithNotify(GUID**, ULONG*) {
  return E_FAIL;
}
HRESULT STDMETHODCALLTYPE AudioFilterWithPublicAPI::SetAllSettingsWithNotify(IStream*, GUID**,
                                                                             ULONG*) {
  return E_FAIL;
}

}  // namespace kelto
