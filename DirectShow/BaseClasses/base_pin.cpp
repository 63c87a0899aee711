#include "DirectShow/BaseClasses/base_pin.h"

#include <cwchar>
#include <new>
#include <utility>

#include "DirectShow/BaseClasses/enumerators.h"

namespace kelto {

bool MatchesPartialType(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& partial) {
  if (partial.majortype != GUID_NULL && partial.majortype != type.majortype) return false;
  if (partial.subtype != GUID_NULL && partial.subtype != type.subtype) return false;
  if (partial.formattype != GUID_NULL) {
    if (partial.formattype != type.formattype || partial.cbFormat != type.cbFormat) return false;
    if (partial.cbFormat && std::memcmp(partial.pbFormat, type.pbFormat, partial.cbFormat) != 0) {
      return false;
    }
  }
  return true;
}

bool IsFullySpecified(const AM_MEDIA_TYPE& type) {
  return type.majortype != GUID_NULL && type.subtype != GUID_NULL && type.formattype != GUID_NULL;
}

CBasePin::CBasePin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock,
                   HRESULT* /*result*/, const wchar_t* pin_name, PIN_DIRECTION direction)
    : CUnknown(object_name, nullptr),
      filter_(filter),
      lock_(lock),
      name_(pin_name ? pin_name : L""),
      direction_(direction) {}

CBasePin::~CBasePin() = default;

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), out);
  if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// A pin is a part of its filter: holding the pin holds the filter.
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef() { return filter_->GetOwner()->AddRef(); }
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease() { return filter_->GetOwner()->Release(); }

HRESULT STDMETHODCALLTYPE CBasePin::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) {
  if (!receive_pin) return E_POINTER;
  CAutoLock hold(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !CanChangeConnectionWhenActive()) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION other{};
  if (SUCCEEDED(receive_pin->QueryDirection(&other)) && other == direction_) {
    return VFW_E_INVALID_DIRECTION;
  }
  try {
    const CMediaType partial = type ? CMediaType(*type) : CMediaType();
    return AgreeMediaType(receive_pin, &partial);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CBasePin::AgreeMediaType(IPin* receive_pin, const CMediaType* partial) {
  if (IsFullySpecified(*partial)) return AttemptConnection(receive_pin, partial);

  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  // The other pin's types first: an input usually knows best what it wants.
  for (IPin* offerer : {receive_pin, static_cast<IPin*>(this)}) {
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(offerer->EnumMediaTypes(types.Receive())) || !types) continue;
    const HRESULT result = TryMediaTypes(receive_pin, partial, types.Get());
    if (SUCCEEDED(result)) return result;
    if (result != VFW_E_NO_ACCEPTABLE_TYPES) last = result;
  }
  return last;
}

HRESULT CBasePin::TryMediaTypes(IPin* receive_pin, const CMediaType* partial,
                                IEnumMediaTypes* types) {
  if (FAILED(types->Reset())) return VFW_E_NO_ACCEPTABLE_TYPES;
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* raw = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &raw, &fetched) != S_OK || fetched != 1 || !raw) break;
    MediaTypePtr offered(raw);
    if (!MatchesPartialType(*offered, *partial)) continue;
    const CMediaType candidate(*offered);
    const HRESULT result = AttemptConnection(receive_pin, &candidate);
    if (SUCCEEDED(result)) return result;
    last = result;
  }
  return last;
}

HRESULT CBasePin::AttemptConnection(IPin* receive_pin, const CMediaType* type) {
  HRESULT result = CheckConnect(receive_pin);
  if (FAILED(result)) {
    BreakConnect();
    return result;
  }
  result = CheckMediaType(type);
  if (result != S_OK) {
    BreakConnect();
    return FAILED(result) ? result : VFW_E_TYPE_NOT_ACCEPTED;
  }
  SetPeer(receive_pin);
  result = SetMediaType(type);
  if (SUCCEEDED(result)) result = receive_pin->ReceiveConnection(static_cast<IPin*>(this), type);
  if (SUCCEEDED(result)) {
    result = CompleteConnect(receive_pin);
    if (SUCCEEDED(result)) return S_OK;
    // The other side took the connection already, and has to let go of it.
    receive_pin->Disconnect();
  }
  ForgetConnection();
  BreakConnect();
  return result;
}

void CBasePin::SetPeer(IPin* peer) {
  CAutoLock hold(&peer_lock_);
  connected_ = peer;
}

void CBasePin::ForgetConnection() {
  CMediaType forgotten;
  ComPtr<IPin> peer;
  {
    CAutoLock hold(&peer_lock_);
    std::swap<AM_MEDIA_TYPE>(mt_, forgotten);
    std::swap(connected_, peer);
  }
}

HRESULT STDMETHODCALLTYPE CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  CAutoLock hold(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !CanChangeConnectionWhenActive()) return VFW_E_NOT_STOPPED;
  HRESULT result = CheckConnect(connector);
  if (FAILED(result)) {
    BreakConnect();
    return result;
  }
  try {
    const CMediaType offered(*type);
    result = CheckMediaType(&offered);
    if (result != S_OK) {
      BreakConnect();
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    SetPeer(connector);
    result = SetMediaType(&offered);
    if (SUCCEEDED(result)) result = CompleteConnect(connector);
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(result)) return S_OK;
  ForgetConnection();
  BreakConnect();
  return result;
}

HRESULT STDMETHODCALLTYPE CBasePin::Disconnect() {
  CAutoLock hold(lock_);
  if (!IsStopped() && !CanChangeConnectionWhenActive()) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  const HRESULT result = BreakConnect();
  if (FAILED(result)) return result;
  ForgetConnection();
  return S_OK;
}

// The peer and the type are read under a lock of their own, which is never held while calling out:
// other filters ask for them from their streaming threads while this pin's lock may be held by a
// flush that waits for those very threads.
HRESULT STDMETHODCALLTYPE CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  CAutoLock hold(&peer_lock_);
  if (!connected_) {
    *pin = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  return connected_.CopyTo(pin);
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CAutoLock hold(&peer_lock_);
  if (!connected_) {
    *type = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  try {
    *type = CMediaType(mt_).Detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  filter_->GetOwner()->AddRef();
  const size_t length = std::min(name_.size(), std::size(info->achName) - 1);
  std::wmemcpy(info->achName, name_.c_str(), length);
  info->achName[length] = L'\0';
  info->dir = direction_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  const size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::wmemcpy(copy, name_.c_str(), name_.size() + 1);
  *id = copy;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  try {
    const CMediaType offered(*type);
    return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT STDMETHODCALLTYPE CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = new (std::nothrow) CEnumMediaTypes(this);
  return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryInternalConnections(IPin** /*pins*/, ULONG* /*count*/) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePin::EndOfStream() { return S_OK; }

HRESULT STDMETHODCALLTYPE CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                               double rate) {
  segment_start_ = start;
  segment_stop_ = stop;
  segment_rate_ = rate;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::Notify(IBaseFilter* /*sender*/, Quality /*quality*/) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePin::SetSink(IQualityControl* sink) {
  CAutoLock hold(lock_);
  quality_sink_ = sink;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
  CMediaType copy(*type);
  CAutoLock hold(&peer_lock_);
  std::swap<AM_MEDIA_TYPE>(mt_, copy);
  return S_OK;
}

// Pins of one direction cannot connect.
HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION other{};
  const HRESULT result = pin->QueryDirection(&other);
  if (FAILED(result)) return result;
  return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin* /*receive_pin*/) { return S_OK; }
HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::GetMediaType(int position, CMediaType* /*type*/) {
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

}  // namespace kelto
