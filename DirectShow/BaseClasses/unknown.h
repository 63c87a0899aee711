// The COM identity of every object of the module: reference counting, interface lookup,
// aggregation and the module-wide count of live objects that DllCanUnloadNow answers from.
//
// A class derives from CUnknown, overrides NonDelegatingQueryInterface (answering its own
// interfaces with GetInterface and passing the rest to its base), and puts KELTO_DECLARE_IUNKNOWN
// in its public section so that the IUnknown methods of all its interfaces go to the owner: the
// outer object when aggregated, else the object's own non-delegating methods.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace kelto {

// The three IUnknown operations on the object itself, whoever aggregates it.
class INonDelegatingUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

// Objects alive and class-factory locks held, in the whole module.
class ModuleCounts {
 public:
  static long Objects() { return objects_.load(); }
  static long Locks() { return locks_.load(); }
  static void AddObject() { ++objects_; }
  static void RemoveObject() { --objects_; }
  static void Lock(bool lock) { lock ? ++locks_ : --locks_; }
  static bool CanUnload() { return objects_.load() == 0 && locks_.load() == 0; }

 private:
  static inline std::atomic<long> objects_ = 0;
  static inline std::atomic<long> locks_ = 0;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // `outer` is the aggregating object, or null. `name` names the object for a debugger only.
  CUnknown(const wchar_t* name, IUnknown* outer);
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;
  virtual ~CUnknown();

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // Where the IUnknown methods of the object's interfaces go.
  IUnknown* GetOwner() const { return owner_; }
  // The object's own IUnknown, which an aggregating object keeps.
  IUnknown* NonDelegatingUnknown() { return &inner_; }
  const wchar_t* Name() const { return name_; }

 protected:
  std::atomic<LONG> ref_count_ = 0;

 private:
  // An IUnknown whose methods are the non-delegating ones.
  struct Inner final : IUnknown {
    explicit Inner(CUnknown* object) : self(object) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      return self->NonDelegatingQueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return self->NonDelegatingAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return self->NonDelegatingRelease(); }
    CUnknown* self;
  };

  const wchar_t* name_;
  Inner inner_{this};
  IUnknown* owner_;
};

// Hands out `face` with one more reference.
HRESULT GetInterface(IUnknown* face, void** out);

}  // namespace kelto

#define KELTO_DECLARE_IUNKNOWN                                                \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { \
    return GetOwner()->QueryInterface(iid, out);                              \
  }                                                                           \
  ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }  \
  ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }
