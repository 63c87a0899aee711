// The module's table of COM classes, the class factory that serves one entry, and the bodies of
// the in-process server's entry points.
//
// A module defines ModuleTemplates() over a static array of CFactoryTemplate, one entry per class,
// and exports DllGetClassObject, DllCanUnloadNow and DllMain that call the Module* functions below.
#pragma once

#include <span>

#include "DirectShow/BaseClasses/module_instance.h"
#include "DirectShow/BaseClasses/unknown.h"
#include "platform/win32.h"

namespace kelto {

// Registration data of a filter, in the layout that IFilterMapper2 reads (as REGFILTER2 version 1).
using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
using AMOVIESETUP_PIN = REGFILTERPINS;
struct AMOVIESETUP_FILTER {
  const CLSID* clsid;
  const wchar_t* name;
  DWORD merit;
  UINT pin_count;
  const AMOVIESETUP_PIN* pins;
};

// Makes one object. It reports a failure through `result`; null with a success result means that
// memory ran out.
using CreateInstanceFn = CUnknown* (*)(IUnknown* outer, HRESULT* result);
// Called with true when the module loads and false when it unloads.
using InitRoutineFn = void (*)(BOOL loading, const CLSID* clsid);

struct CFactoryTemplate {
  const wchar_t* name;
  const CLSID* clsid;
  CreateInstanceFn create;
  InitRoutineFn init;
  const AMOVIESETUP_FILTER* setup;

  bool IsClassID(REFCLSID wanted) const { return *clsid == wanted; }
};

// Defined by the module.
std::span<const CFactoryTemplate> ModuleTemplates();

class CClassFactory final : public IClassFactory {
 public:
  explicit CClassFactory(const CFactoryTemplate& entry);
  ~CClassFactory();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  const CFactoryTemplate& entry_;
  std::atomic<LONG> ref_count_ = 1;
};

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT ModuleCanUnloadNow();
BOOL ModuleDllMain(HINSTANCE instance, DWORD reason);

}  // namespace kelto
