/*
 * Keeps two file-local values that SetModuleInstance writes together without a lock, so the store
 * has to precede any concurrent reader.
 */
#include "DirectShow/BaseClasses/module_instance.h"

namespace kelto {
namespace {

HINSTANCE module_instance = nullptr;
DWORD platform_id = VER_PLATFORM_WIN32_WINDOWS;

}  // namespace

HINSTANCE ModuleInstance() { return module_instance; }
DWORD ModulePlatformId() { return platform_id; }

void SetModuleInstance(HINSTANCE instance, DWORD platform) {
  module_instance = instance;
  platform_id = platform;
}

}  // namespace kelto
