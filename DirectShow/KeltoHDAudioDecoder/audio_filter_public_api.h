// The filter as the module creates it: the filter core with the ICodecAPI settings interface.
// Every setting lives in the core's fields or, for the two output limits, in the output pin; this
// class keeps none of its own. The properties and their identifiers are in codec_properties.h.
//
// Its parts: property access (codec_api_access.cpp), storage in the registry and the settings
// stream (codec_api_storage.cpp), and ranges and value lists (codec_api_values.cpp).
#pragma once

#include "DirectShow/KeltoHDAudioDecoder/audio_filter.h"
#include "DirectShow/KeltoHDAudioDecoder/codec_properties.h"

namespace kelto {

class AudioFilterWithPublicAPI : public AudioFilter, public ICodecAPI {
 public:
  AudioFilterWithPublicAPI(const wchar_t* name, IUnknown* outer, HRESULT* result);

  // The class factory's creation function.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // Writes the core's registry values and then every row of the codec settings table.
  HRESULT SaveSettings() override;
  // Reads every row of the codec settings table from the registry, through SetValue, and writes
  // each value read back.
  virtual void LoadSettings();

  // ICodecAPI
  HRESULT STDMETHODCALLTYPE IsSupported(const GUID* api) override;
  HRESULT STDMETHODCALLTYPE IsModifiable(const GUID* api) override;
  HRESULT STDMETHODCALLTYPE GetParameterRange(const GUID* api, VARIANT* minimum, VARIANT* maximum,
                                              VARIANT* step) override;
  HRESULT STDMETHODCALLTYPE GetParameterValues(const GUID* api, VARIANT** values,
                                               ULONG* count) override;
  HRESULT STDMETHODCALLTYPE GetDefaultValue(const GUID* api, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetValue(const GUID* api, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE SetValue(const GUID* api, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE RegisterForEvent(const GUID* api, LONG_PTR user_data) override;
  HRESULT STDMETHODCALLTYPE UnregisterForEvent(const GUID* api) override;
  HRESULT STDMETHODCALLTYPE SetAllDefaults() override;
  HRESULT STDMETHODCALLTYPE SetValueWithNotify(const GUID* api, VARIANT* value, GUID** changed,
                                               ULONG* changed_count) override;
  HRESULT STDMETHODCALLTYPE SetAllDefaultsWithNotify(GUID** changed, ULONG* changed_count) override;
  HRESULT STDMETHODCALLTYPE GetAllSettings(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE SetAllSettings(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE SetAllSettingsWithNotify(IStream* stream, GUID** changed,
                                                     ULONG* changed_count) override;

 private:
  // The value of a property and whether it has one now (S_OK, S_FALSE or E_FAIL as GetValue).
  HRESULT ReadProperty(CodecProperty id, uint32_t* value) const;
  // S_OK when taken, S_FALSE when refused.
  HRESULT WriteProperty(CodecProperty id, uint32_t value, const VARIANT& variant);
  uint32_t TableValue(const CodecPropertyInfo& row) const;
  bool SaveOneSetting(const CodecPropertyInfo& row);
  bool IsVirtualizerActive() const;
  HRESULT SetHeadphoneMode(uint32_t mode);
};

}  // namespace kelto
