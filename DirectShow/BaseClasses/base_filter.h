// The filter half of a DirectShow filter: IBaseFilter with its state, reference clock, graph
// membership and pin enumeration. A derived filter supplies its pins through GetPinCount and
// GetPin, and a lock (the filter lock) that guards state changes.
#pragma once

#include <string>

#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/BaseClasses/crit_sec.h"
#include "DirectShow/BaseClasses/unknown.h"
#include "platform/win32.h"

namespace kelto {

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid,
              HRESULT* result = nullptr);
  ~CBaseFilter() override;

  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;

  // IMediaFilter. Stop deactivates every connected pin, Pause activates them, Run starts them with
  // the stream's start time.
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout_ms, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;

  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

  // The pins, numbered from 0; GetPin gives no reference.
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int index) = 0;
  // Changes whenever the set of pins does, so that enumerators notice.
  virtual LONG GetPinVersion() { return pin_version_; }
  void IncrementPinVersion() { ++pin_version_; }

  bool IsActive() const { return state_ != State_Stopped; }
  bool IsStopped() const { return state_ == State_Stopped; }
  FILTER_STATE State() const { return state_; }

  // The clock's time less the start time given to Run; fails without a clock.
  HRESULT StreamTime(REFERENCE_TIME* time);
  // Posts an event to the graph, when it takes events.
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
  // Asks the graph to reconnect `pin` with `type`, or with any type when null.
  HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type);

  IFilterGraph* Graph() const { return graph_; }
  CCritSec* FilterLock() const { return lock_; }

 protected:
  CCritSec* lock_;
  FILTER_STATE state_ = State_Stopped;
  ComPtr<IReferenceClock> clock_;
  REFERENCE_TIME start_ = 0;

 private:
  CLSID clsid_;
  // The graph owns the filter, so the filter keeps no reference to the graph (nor to its sink).
  IFilterGraph* graph_ = nullptr;
  IMediaEventSink* event_sink_ = nullptr;
  std::wstring name_;
  LONG pin_version_ = 1;
};

}  // namespace kelto
