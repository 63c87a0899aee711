// What the module's entry point learns as it loads: its instance handle, for resources and the
// module's own path, and the platform it runs on.
#pragma once

#include "platform/win32.h"

namespace kelto {

// The handle DllMain was given; null before (a program's own resources then).
HINSTANCE ModuleInstance();
// The platform identifier from GetVersionExA, VER_PLATFORM_WIN32_WINDOWS when that fails.
DWORD ModulePlatformId();

void SetModuleInstance(HINSTANCE instance, DWORD platform_id);

}  // namespace kelto
