// The common half of an input or output pin: IPin with connection in both directions (Connect on
// the output side, ReceiveConnection on the input side), media-type agreement and enumeration, and
// IQualityControl. A pin's references are its filter's: it lives exactly as long as the filter.
//
// A derived pin overrides CheckMediaType and GetMediaType (the types it offers, by position), and
// may override SetMediaType, CheckConnect, CompleteConnect and BreakConnect, which run in that
// order as a connection is made or undone, under the pin's lock.
#pragma once

#include <string>

#include "DirectShow/BaseClasses/base_filter.h"
#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/BaseClasses/crit_sec.h"
#include "DirectShow/BaseClasses/unknown.h"
#include "platform/media_type.h"
#include "platform/win32.h"

namespace kelto {

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
           const wchar_t* pin_name, PIN_DIRECTION direction);
  ~CBasePin() override;

  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;

  // IQualityControl: a pin forwards nothing by default.
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

  // What a derived pin decides.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT CompleteConnect(IPin* receive_pin);
  virtual HRESULT BreakConnect();
  // The offered type at `position`: S_OK, VFW_S_NO_MORE_ITEMS past the end, or an error.
  virtual HRESULT GetMediaType(int position, CMediaType* type);
  virtual LONG GetMediaTypeVersion() { return type_version_; }
  void IncrementTypeVersion() { ++type_version_; }

  // State changes of the filter, for connected pins.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME /*start*/) { return S_OK; }

  bool IsConnected() const { return static_cast<bool>(connected_); }
  IPin* GetConnected() const { return connected_.Get(); }
  const CMediaType& CurrentMediaType() const { return mt_; }
  CBaseFilter* Filter() const { return filter_; }
  const std::wstring& PinName() const { return name_; }
  PIN_DIRECTION Direction() const { return direction_; }
  bool IsStopped() const { return filter_->IsStopped(); }

  REFERENCE_TIME CurrentStartTime() const { return segment_start_; }
  REFERENCE_TIME CurrentStopTime() const { return segment_stop_; }
  double CurrentRate() const { return segment_rate_; }

 protected:
  // Whether the pin may connect or disconnect while the filter is not stopped.
  virtual bool CanChangeConnectionWhenActive() const { return false; }

  // Tries the types of the other pin, then its own, that fit `partial`.
  HRESULT AgreeMediaType(IPin* receive_pin, const CMediaType* partial);
  HRESULT TryMediaTypes(IPin* receive_pin, const CMediaType* partial, IEnumMediaTypes* types);
  HRESULT AttemptConnection(IPin* receive_pin, const CMediaType* type);
  void SetPeer(IPin* peer);
  void ForgetConnection();

  CBaseFilter* filter_;
  CCritSec* lock_;
  std::wstring name_;
  PIN_DIRECTION direction_;
  ComPtr<IPin> connected_;  // written under peer_lock_
  CMediaType mt_;           // written under peer_lock_
  // Set by the graph, which outlives the pin: held without a reference.
  IQualityControl* quality_sink_ = nullptr;
  REFERENCE_TIME segment_start_ = 0;
  REFERENCE_TIME segment_stop_ = 0x7FFFFFFFFFFFFFFF;
  double segment_rate_ = 1.0;

 private:
  CCritSec peer_lock_;
  LONG type_version_ = 1;
};

// True when `type` fits `partial`: a GUID_NULL field of `partial` matches anything.
bool MatchesPartialType(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& partial);
// True when no field that a connection needs is a wildcard.
bool IsFullySpecified(const AM_MEDIA_TYPE& type);

}  // namespace kelto
