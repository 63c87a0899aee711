// The Windows and DirectShow declarations, or their stand-ins in a native build of the engine.
#pragma once

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <mmreg.h>
#include <dshow.h>
// clang-format on
#else
#include "platform/posix/media_structs.h"
#include "platform/posix/system.h"
#endif
