#include "codecs/aac/aac_module.h"

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace kelto {

#if defined(_WIN32)

std::optional<std::filesystem::path> LoadedModule::BesideModule(const char* module_name,
                                                                const char* file_name) {
  const HMODULE module = GetModuleHandleA(module_name);
  if (!module) return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).replace_filename(file_name);
}

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::filesystem::path& path) {
  const HMODULE handle = LoadLibraryW(path.c_str());
  if (!handle) return nullptr;
  return std::unique_ptr<LoadedModule>(new LoadedModule(handle));
}

LoadedModule::~LoadedModule() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* LoadedModule::Entry(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

namespace {

struct Search {
  const char* name;
  std::optional<std::filesystem::path> found;
};

// The program itself comes first, without a name of its own in the list.
int MatchLoaded(dl_phdr_info* info, size_t, void* data) {
  auto& search = *static_cast<Search*>(data);
  std::error_code error;
  const std::filesystem::path path = info->dlpi_name && *info->dlpi_name
                                         ? std::filesystem::path(info->dlpi_name)
                                         : std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.filename() != search.name) return 0;
  search.found = path;
  return 1;
}

}  // namespace

std::optional<std::filesystem::path> LoadedModule::BesideModule(const char* module_name,
                                                                const char* file_name) {
  Search search{module_name, std::nullopt};
  dl_iterate_phdr(MatchLoaded, &search);
  if (!search.found) return std::nullopt;
  return search.found->replace_filename(file_name);
}

// The module stays mapped once closed: the libraries under it keep what they made once, for the
// life of the process, where a leak check can still see it.
std::unique_ptr<LoadedModule> LoadedModule::Load(const std::filesystem::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return nullptr;
  return std::unique_ptr<LoadedModule>(new LoadedModule(handle));
}

LoadedModule::~LoadedModule() { dlclose(handle_); }

void* LoadedModule::Entry(const char* name) const { return dlsym(handle_, name); }

#endif

}  // namespace kelto
