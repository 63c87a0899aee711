// A module of code loaded from the folder of one that is loaded already, as the filter finds the
// modules that ship beside it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace kelto {

// Functions that a module exports are called with the caller cleaning the stack.
#if defined(_WIN32) && defined(__i386__)
#define KELTO_CDECL __cdecl
#else
#define KELTO_CDECL
#endif

class LoadedModule {
 public:
  // `file_name` in the folder of the loaded module named `module_name`; none when that module is
  // not loaded or its folder cannot be told.
  static std::optional<std::filesystem::path> BesideModule(const char* module_name,
                                                           const char* file_name);

  // None when the module cannot be loaded.
  static std::unique_ptr<LoadedModule> Load(const std::filesystem::path& path);

  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // An exported function; null when the module has none of that name.
  void* Entry(const char* name) const;

 private:
  explicit LoadedModule(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace kelto
