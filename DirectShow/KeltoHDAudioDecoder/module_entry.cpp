// The entry points of the in-process server, exported by ordinal (QuorvantelAudio.def).
#include "DirectShow/BaseClasses/class_factory.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  return kelto::ModuleDllMain(instance, reason);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return kelto::ModuleGetClassObject(clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return kelto::ModuleCanUnloadNow(); }

// An installer registers the filter from its registration data; the module itself writes and
// removes nothing.
STDAPI DllRegisterServer() { return E_FAIL; }
STDAPI DllUnregisterServer() { return E_FAIL; }
}
