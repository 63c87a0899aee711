/*
 * Walks a filter's pins or a pin's offered media types by position for COM callers. The shared
 * template does the counting, the version check and the reference counting, while the two derived
 * enumerators supply ItemAt and CurrentVersion. Next and Skip refuse to go on once the version
 * differs from the one remembered; Reset remembers the present one and goes back to the first
 * item.
 */
#include "DirectShow/BaseClasses/enumerators.h"

#include <new>

namespace kelto {

template <class Face, class Item>
HRESULT STDMETHODCALLTYPE CPositionEnumerator<Face, Item>::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == iid_) return GetInterface(this, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

template <class Face, class Item>
ULONG STDMETHODCALLTYPE CPositionEnumerator<Face, Item>::Release() {
  const LONG left = --ref_count_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

template <class Face, class Item>
HRESULT STDMETHODCALLTYPE CPositionEnumerator<Face, Item>::Next(ULONG count, Item** items,
                                                                ULONG* fetched) {
  if (!items) return E_POINTER;
  if (fetched) *fetched = 0;
  // IEnumXXX rules: without a place for the count, only one item may be asked for.
  if (!fetched && count > 1) return E_INVALIDARG;
  if (version_ != CurrentVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  while (got < count) {
    const HRESULT result = ItemAt(position_, &items[got]);
    // An early end keeps the items already stored, which the caller must release. Asking for 5
    // with 3 left stores 3 and returns S_FALSE.
    if (result != S_OK) break;
    ++position_;
    ++got;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

// Fetches each item and drops it again, as ItemAt is the only test for the end. With 3 items and
// position 1, Skip(5) moves to position 3 and returns S_FALSE.
template <class Face, class Item>
HRESULT STDMETHODCALLTYPE CPositionEnumerator<Face, Item>::Skip(ULONG count) {
  if (version_ != CurrentVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  while (count > 0) {
    Item* item = nullptr;
    if (ItemAt(position_, &item) != S_OK) return S_FALSE;
    if constexpr (std::is_same_v<Item, IPin>) {
      item->Release();
    } else {
      DeleteMediaType(item);
    }
    ++position_;
    --count;
  }
  return S_OK;
}

template <class Face, class Item>
HRESULT STDMETHODCALLTYPE CPositionEnumerator<Face, Item>::Reset() {
  position_ = 0;
  version_ = CurrentVersion();
  return S_OK;
}

CEnumPins::CEnumPins(CBaseFilter* filter)
    : CPositionEnumerator(filter->GetOwner(), IID_IEnumPins), filter_(filter) {
  version_ = filter->GetPinVersion();
}

HRESULT STDMETHODCALLTYPE CEnumPins::Clone(IEnumPins** copy) {
  if (!copy) return E_POINTER;
  auto* twin = new (std::nothrow) CEnumPins(filter_);
  if (!twin) return E_OUTOFMEMORY;
  twin->position_ = position_;
  // The constructor took the present version. The source's replaces it, so the clone of an
  // outdated enumerator is outdated too.
  twin->version_ = version_;
  *copy = twin;
  return S_OK;
}

HRESULT CEnumPins::ItemAt(int position, IPin** pin) {
  if (position >= filter_->GetPinCount()) return S_FALSE;
  CBasePin* found = filter_->GetPin(position);
  if (!found) return S_FALSE;
  return GetInterface(static_cast<IPin*>(found), reinterpret_cast<void**>(pin));
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin)
    : CPositionEnumerator(pin->GetOwner(), IID_IEnumMediaTypes), pin_(pin) {
  version_ = pin->GetMediaTypeVersion();
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Clone(IEnumMediaTypes** copy) {
  if (!copy) return E_POINTER;
  auto* twin = new (std::nothrow) CEnumMediaTypes(pin_);
  if (!twin) return E_OUTOFMEMORY;
  twin->position_ = position_;
  twin->version_ = version_;
  *copy = twin;
  return S_OK;
}

HRESULT CEnumMediaTypes::ItemAt(int position, AM_MEDIA_TYPE** type) {
  try {
    CMediaType offered;
    if (pin_->GetMediaType(position, &offered) != S_OK) return S_FALSE;
    *type = CreateMediaType(offered);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The template's member bodies stand here and not in the header, so both instantiations must be
// named for users of the header to link.
template class CPositionEnumerator<IEnumPins, IPin>;
template class CPositionEnumerator<IEnumMediaTypes, AM_MEDIA_TYPE>;

}  // namespace kelto
