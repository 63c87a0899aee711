// What the graph tests share: COM for the test's thread, the built filter module loaded as a host
// loads it, Wine's filter graph, and pins found and connected by direction.
//
// A test that derives from GraphTest checks at its end that every object of our base classes in
// the test program is gone and that the module answers DllCanUnloadNow with S_OK.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/BaseClasses/unknown.h"
#include "platform/win32.h"

namespace kelto {

// QuorvantelAudio.dll, from the folder of the test program, through its exports.
class FilterModule {
 public:
  FilterModule();
  ~FilterModule();
  FilterModule(const FilterModule&) = delete;
  FilterModule& operator=(const FilterModule&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  HMODULE Handle() const { return module_; }

  // An export by name or ordinal, as a function of type `Fn`; null when missing.
  template <class Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const;
  HRESULT CanUnloadNow() const;
  // A new object of the class, through the module's class factory.
  template <class T>
  HRESULT Create(REFCLSID clsid, REFIID iid, ComPtr<T>* object, IUnknown* outer = nullptr) const {
    ComPtr<IClassFactory> factory;
    HRESULT result = GetClassObject(clsid, IID_IClassFactory, factory.ReceiveVoid());
    if (FAILED(result)) return result;
    return factory->CreateInstance(outer, iid, object->ReceiveVoid());
  }

 private:
  HMODULE module_ = nullptr;
};

// Holds one of our own filters (made with new, so without a reference yet) by a COM reference.
template <class T>
class Held {
 public:
  template <class... Args>
  explicit Held(Args&&... args)
      : object_(new T(std::forward<Args>(args)...)), ref_(static_cast<IBaseFilter*>(object_)) {}
  T* operator->() const { return object_; }
  T* get() const { return object_; }
  IBaseFilter* filter() const { return ref_.Get(); }
  void reset() {
    ref_.Reset();
    object_ = nullptr;
  }

 private:
  T* object_;
  ComPtr<IBaseFilter> ref_;
};

// The first pin of the filter that goes in `direction` and is not connected yet.
ComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction);

// Connects the first free output of `from` to the first free input of `to`, in the graph when
// one is given (IGraphBuilder::ConnectDirect), else pin to pin.
HRESULT ConnectFilters(IFilterGraph* graph, IBaseFilter* from, IBaseFilter* to,
                       const AM_MEDIA_TYPE* type = nullptr);

ComPtr<IGraphBuilder> NewFilterGraph();

// Waits for the graph's completion event; false on a time-out or an abort.
bool WaitForCompletion(IGraphBuilder* graph, long timeout_ms);

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static FilterModule& Module();
};

}  // namespace kelto
