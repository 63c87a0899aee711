// Settings given on the command line as Name=value, applied to the filter through ICodecAPI.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace kelto {

struct NamedSetting {
  std::string name;
  long value = 0;
};

// Parses "Name=value" arguments; false with a message for one that is not of that form.
bool ParseSettings(const std::vector<std::string>& arguments, std::vector<NamedSetting>* settings,
                   std::string* error);

// Applies each setting by name; false with a message when the filter has no such setting or
// refuses the value.
bool ApplySettings(IBaseFilter* filter, const std::vector<NamedSetting>& settings,
                   std::string* error);

}  // namespace kelto
