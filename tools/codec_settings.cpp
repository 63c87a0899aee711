#include "tools/codec_settings.h"

#include <array>
#include <cstdlib>

#include "DirectShow/BaseClasses/com_ptr.h"

namespace kelto {
namespace {

// The settings that the host knows by name, with their ICodecAPI property identifiers. The
// filter's settings join this table as its settings interface grows.
struct SettingName {
  const char* name;
  GUID property;
};
const std::array<SettingName, 0> kSettingNames{};

const SettingName* FindSetting(const std::string& name) {
  for (const SettingName& entry : kSettingNames) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool ParseSettings(const std::vector<std::string>& arguments, std::vector<NamedSetting>* settings,
                   std::string* error) {
  for (const std::string& argument : arguments) {
    const size_t equals = argument.find('=');
    char* end = nullptr;
    const long value =
        equals == std::string::npos ? 0 : std::strtol(argument.c_str() + equals + 1, &end, 0);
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
  if (settings.empty()) return true;
  ComPtr<ICodecAPI> api;
  if (FAILED(filter->QueryInterface(IID_ICodecAPI, api.ReceiveVoid())) || !api) {
    *error = "the filter takes no settings";
    return false;
  }
  for (const NamedSetting& setting : settings) {
    const SettingName* known = FindSetting(setting.name);
    if (!known) {
      *error = "unknown setting '" + setting.name + "'";
      return false;
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_INT;
    value.intVal = static_cast<INT>(setting.value);
    if (api->SetValue(&known->property, &value) != S_OK) {
      *error = "the filter refused " + setting.name + "=" + std::to_string(setting.value);
      return false;
    }
  }
  return true;
}

}  // namespace kelto
