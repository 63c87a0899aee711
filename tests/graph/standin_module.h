// The headphone renderer's stand-in as the graph tests load it: it keeps a record of the calls it
// takes, which starts afresh when it is loaded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelto {

// The folder of the test program, with its last separator.
inline std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Where the stand-in is built, beside the test programs' folder.
inline std::string StandInFolder() { return ProgramFolder() + "..\\standin\\"; }

class StandInModule {
 public:
  StandInModule() = default;
  StandInModule(const StandInModule&) = delete;
  StandInModule& operator=(const StandInModule&) = delete;
  ~StandInModule() { Free(); }

  // False when the module or its exports are missing.
  bool Load(const std::string& path) {
    module_ = LoadLibraryA(path.c_str());
    if (!module_) return false;
    calls_ =
        reinterpret_cast<CallsFn>(reinterpret_cast<void*>(GetProcAddress(module_, "StandInCalls")));
    auto reset = reinterpret_cast<void(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(module_, "StandInReset")));
    if (!calls_ || !reset) return false;
    reset();
    return true;
  }

  void Free() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    calls_ = nullptr;
  }

  // The calls since the load, each ended by ';'.
  std::string Calls() const {
    std::vector<char> text(1 << 16);
    calls_(text.data(), static_cast<int>(text.size()));
    return text.data();
  }

 private:
  using CallsFn = int(WINAPI*)(char*, int);
  HMODULE module_ = nullptr;
  CallsFn calls_ = nullptr;
};

}  // namespace kelto
