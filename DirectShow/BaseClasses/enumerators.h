// The enumerators of a filter's pins and of a pin's offered media types. Each holds its filter,
// and notices (VFW_E_ENUM_OUT_OF_SYNC) when the pins or the types changed since it began; Reset
// starts it over on the present ones.
#pragma once

#include "DirectShow/BaseClasses/base_pin.h"
#include "DirectShow/BaseClasses/com_ptr.h"
#include "platform/win32.h"

namespace kelto {

// The two enumerators share this shape: `Source` gives a count-free walk by position.
template <class Face, class Item>
class CPositionEnumerator : public Face {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++ref_count_; }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** items, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;

 protected:
  CPositionEnumerator(IUnknown* holder, REFIID iid) : holder_(holder), iid_(iid) {
    ModuleCounts::AddObject();
  }
  virtual ~CPositionEnumerator() { ModuleCounts::RemoveObject(); }

  // The item at `position` with a reference for the caller, S_FALSE past the end.
  virtual HRESULT ItemAt(int position, Item** item) = 0;
  virtual LONG CurrentVersion() = 0;

  int position_ = 0;
  LONG version_ = 0;

 private:
  ComPtr<IUnknown> holder_;
  const IID& iid_;
  std::atomic<LONG> ref_count_ = 1;
};

class CEnumPins final : public CPositionEnumerator<IEnumPins, IPin> {
 public:
  // Starts with one reference, which the caller owns.
  explicit CEnumPins(CBaseFilter* filter);
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) override;

 private:
  HRESULT ItemAt(int position, IPin** pin) override;
  LONG CurrentVersion() override { return filter_->GetPinVersion(); }
  CBaseFilter* filter_;
};

class CEnumMediaTypes final : public CPositionEnumerator<IEnumMediaTypes, AM_MEDIA_TYPE> {
 public:
  explicit CEnumMediaTypes(CBasePin* pin);
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override;

 private:
  HRESULT ItemAt(int position, AM_MEDIA_TYPE** type) override;
  LONG CurrentVersion() override { return pin_->GetMediaTypeVersion(); }
  CBasePin* pin_;
};

}  // namespace kelto
