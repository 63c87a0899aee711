#include "DirectShow/BaseClasses/class_factory.h"

#include <new>

namespace kelto {
namespace {

void CallInitRoutines(BOOL loading) {
  for (const CFactoryTemplate& entry : ModuleTemplates()) {
    if (entry.init) entry.init(loading, entry.clsid);
  }
}

}  // namespace

// A factory holds the module like an object does, so that it cannot unload under its user.
CClassFactory::CClassFactory(const CFactoryTemplate& entry) : entry_(entry) {
  ModuleCounts::AddObject();
}

CClassFactory::~CClassFactory() { ModuleCounts::RemoveObject(); }

HRESULT STDMETHODCALLTYPE CClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) return GetInterface(this, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CClassFactory::AddRef() { return ++ref_count_; }

ULONG STDMETHODCALLTYPE CClassFactory::Release() {
  const LONG left = --ref_count_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregated object hands its outer object nothing but its own IUnknown (COM rules).
  if (outer && iid != IID_IUnknown) return E_NOINTERFACE;

  HRESULT result = S_OK;
  CUnknown* object = nullptr;
  try {
    object = entry_.create(outer, &result);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
  if (!object) return FAILED(result) ? result : E_OUTOFMEMORY;
  if (FAILED(result)) {
    delete object;
    return result;
  }
  // The query holds the object while it is asked; a refused interface then frees it.
  object->NonDelegatingAddRef();
  result = object->NonDelegatingQueryInterface(iid, out);
  object->NonDelegatingRelease();
  return result;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL lock) {
  ModuleCounts::Lock(lock != FALSE);
  return S_OK;
}

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IClassFactory && iid != IID_IUnknown) return E_NOINTERFACE;
  for (const CFactoryTemplate& entry : ModuleTemplates()) {
    if (!entry.IsClassID(clsid)) continue;
    auto* factory = new (std::nothrow) CClassFactory(entry);
    if (!factory) return E_OUTOFMEMORY;
    *out = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleCanUnloadNow() { return ModuleCounts::CanUnload() ? S_OK : S_FALSE; }

BOOL ModuleDllMain(HINSTANCE instance, DWORD reason) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      DisableThreadLibraryCalls(instance);
      OSVERSIONINFOA version{};
      version.dwOSVersionInfoSize = sizeof version;
      SetModuleInstance(
          instance, GetVersionExA(&version) ? version.dwPlatformId : VER_PLATFORM_WIN32_WINDOWS);
      CallInitRoutines(TRUE);
      break;
    }
    case DLL_PROCESS_DETACH:
      CallInitRoutines(FALSE);
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace kelto
