/*
 * Turns command-line arguments into pairs of name and number, then writes them to a filter through
 * ICodecAPI. Parsing checks only the form; whether a name exists and a value is accepted comes out
 * when the settings are applied. Both steps stop at the first failure with a message, and what was
 * parsed or applied before it stays.
 */
#include "tools/codec_settings.h"

#include <cstdlib>

#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/KeltoHDAudioDecoder/codec_properties.h"

namespace kelto {

bool ParseSettings(const std::vector<std::string>& arguments, std::vector<NamedSetting>* settings,
                   std::string* error) {
  for (const std::string& argument : arguments) {
    const size_t equals = argument.find('=');
    char* end = nullptr;
    // Base 0 accepts decimal, hexadecimal and octal: "0x10" is 16 and "010" is 8.
    const long value =
        equals == std::string::npos ? 0 : std::strtol(argument.c_str() + equals + 1, &end, 0);
    // Without "=" the end pointer is still null, so that test must come before the pointer is
    // read. "X=" stops at its start and "X=5a" at the "a"; both are refused.
    if (equals == 0 || equals == std::string::npos || end == argument.c_str() + equals + 1 ||
        *end != '\0') {
      *error = "'" + argument + "' is no setting: write Name=number";
      return false;
    }
    settings->push_back({argument.substr(0, equals), value});
  }
  return true;
}

bool ApplySettings(IBaseFilter* filter, const std::vector<NamedSetting>& settings,
                   std::string* error) {
  // With nothing to apply, a filter without ICodecAPI is accepted too.
  if (settings.empty()) return true;
  ComPtr<ICodecAPI> api;
  if (FAILED(filter->QueryInterface(IID_ICodecAPI, api.ReceiveVoid())) || !api) {
    *error = "the filter takes no settings";
    return false;
  }
  for (const NamedSetting& setting : settings) {
    // The filter's own names for its properties.
    const CodecPropertyInfo* known = FindCodecProperty(setting.name.c_str());
    if (!known) {
      *error = "unknown setting '" + setting.name + "'";
      return false;
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_INT;
    value.intVal = static_cast<INT>(setting.value);
    // Only S_OK counts, so a success code such as S_FALSE is reported as a refusal.
    if (api->SetValue(&known->guid, &value) != S_OK) {
      *error = "the filter refused " + setting.name + "=" + std::to_string(setting.value);
      return false;
    }
  }
  return true;
}

}  // namespace kelto
