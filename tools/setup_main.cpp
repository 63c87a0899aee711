// QuorvantelSetup: registers the filter module that lies beside it, or removes its registration.
//
//   QuorvantelSetup register|unregister
//
// Exit status 0 when done, 1 for a wrong command line, 2 without the rights to change the
// registration, 3 for any other failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "tools/filter_installer.h"

namespace {

enum ExitStatus { kDone = 0, kUsage = 1, kNoRights = 2, kFailed = 3 };

std::wstring ModuleBesideUs() {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"QuorvantelAudio.dll";
}

}  // namespace

int main(int argc, char** argv) {
  const bool install = argc == 2 && std::strcmp(argv[1], "register") == 0;
  const bool remove = argc == 2 && std::strcmp(argv[1], "unregister") == 0;
  if (!install && !remove) {
    std::fprintf(stderr, "usage: QuorvantelSetup register|unregister\n");
    return kUsage;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const kelto::InstallOutcome outcome =
      install ? kelto::RegisterFilterModule(ModuleBesideUs()) : kelto::UnregisterFilterModule();
  CoUninitialize();
  switch (outcome.result) {
    case kelto::InstallResult::kDone:
      std::printf("%s\n", install ? "registered" : "unregistered");
      return kDone;
    case kelto::InstallResult::kNoRights:
      std::fprintf(stderr, "QuorvantelSetup: %s\n", outcome.message.c_str());
      return kNoRights;
    case kelto::InstallResult::kFailed:
      break;
  }
  std::fprintf(stderr, "QuorvantelSetup: %s\n", outcome.message.c_str());
  return kFailed;
}
