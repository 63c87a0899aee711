#include "DirectShow/BaseClasses/unknown.h"

namespace kelto {

CUnknown::CUnknown(const wchar_t* name, IUnknown* outer)
    : name_(name), owner_(outer ? outer : &inner_) {
  ModuleCounts::AddObject();
}

CUnknown::~CUnknown() { ModuleCounts::RemoveObject(); }

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown) return GetInterface(&inner_, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() { return ++ref_count_; }

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
  const LONG left = --ref_count_;
  if (left == 0) {
    // A destructor that hands out and drops a reference of its own must not delete twice.
    ref_count_ = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT GetInterface(IUnknown* face, void** out) {
  if (!out) return E_POINTER;
  *out = face;
  face->AddRef();
  return S_OK;
}

}  // namespace kelto
