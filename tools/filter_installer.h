// Registers the filter module's two COM classes and the filter's setup data (its category, merit
// and pin types, through IFilterMapper2), and removes all of it again.
#pragma once

#include <string>

#include "platform/win32.h"

namespace kelto {

enum class InstallResult {
  kDone,
  kNoRights,  // the registry or the filter mapper refused for want of rights
  kFailed,
};

struct InstallOutcome {
  InstallResult result = InstallResult::kDone;
  std::string message;  // what went wrong, when something did
};

// `module_path` is the full path of QuorvantelAudio.dll.
InstallOutcome RegisterFilterModule(const std::wstring& module_path);
InstallOutcome UnregisterFilterModule();

}  // namespace kelto
