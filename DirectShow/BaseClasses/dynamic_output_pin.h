// An output pin that may change its connection while the graph runs. IPinFlowControl lets the
// graph block the pin; the streaming thread brackets every downstream call with
// StartUsingOutputPin and StopUsingOutputPin, so that a block waits for the call in flight and
// the next call waits for the unblock (or gives up when the stop event is signalled).
//
// While the pin is not blocked and no block waits, start and stop take no lock: each is one
// atomic count and one atomic look at the other side's flag.
#pragma once

#include <atomic>

#include "DirectShow/BaseClasses/output_pin.h"

namespace kelto {

class CDynamicOutputPin : public CBaseOutputPin, public IPinFlowControl {
 public:
  CDynamicOutputPin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock,
                    HRESULT* result, const wchar_t* pin_name);
  ~CDynamicOutputPin() override;

  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPinFlowControl. With AM_PIN_FLOW_CONTROL_BLOCK and no event the call returns once no
  // downstream call is in flight; with an event it returns at once and signals the event then.
  // Flags 0 unblock.
  HRESULT STDMETHODCALLTYPE Block(DWORD flags, HANDLE event) override;

  // S_OK once the pin may call downstream; VFW_E_STATE_CHANGED when the stop event was signalled
  // while the pin waited for an unblock. Each S_OK is matched by one StopUsingOutputPin.
  HRESULT StartUsingOutputPin();
  void StopUsingOutputPin();
  bool StreamingThreadUsingOutputPin();

  // The graph's reconfiguration interface (held without a reference, as the graph outlives the
  // pin) and the filter's stop event, which ends waits for an unblock.
  void SetConfigInfo(IGraphConfig* graph_config, HANDLE stop_event);

  HRESULT CompleteConnect(IPin* receive_pin) override;

 protected:
  bool CanChangeConnectionWhenActive() const override { return true; }

  IGraphConfig* graph_config_ = nullptr;
  HANDLE stop_event_ = nullptr;

 private:
  CRITICAL_SECTION block_lock_;
  CONDITION_VARIABLE idle_;
  HANDLE unblocked_;  // manual-reset, signalled while the pin is not blocked
  HANDLE pending_block_event_ = nullptr;
  // Written under the lock, read without it by the streaming thread's fast paths. A start counts
  // itself in before it looks at `blocked_`, and a block raises `blocked_` (and `watchers_`)
  // before it looks at `users_`: in the one order of these sequentially consistent operations,
  // one side always sees the other.
  std::atomic<bool> blocked_{false};
  std::atomic<LONG> users_{0};
  std::atomic<LONG> watchers_{0};  // blocks waiting for the pin to go idle
  LONG idle_waiters_ = 0;

  void StopUsingSlowly();
};

// Holds a dynamic pin in use for the length of a scope; Held() tells whether it could.
class [[nodiscard]] OutputPinUseGuard {
 public:
  explicit OutputPinUseGuard(CDynamicOutputPin* pin)
      : pin_(pin), result_(pin->StartUsingOutputPin()) {}
  OutputPinUseGuard(const OutputPinUseGuard&) = delete;
  OutputPinUseGuard& operator=(const OutputPinUseGuard&) = delete;
  ~OutputPinUseGuard() {
    if (SUCCEEDED(result_)) pin_->StopUsingOutputPin();
  }
  bool Held() const { return SUCCEEDED(result_); }
  HRESULT Result() const { return result_; }

 private:
  CDynamicOutputPin* pin_;
  HRESULT result_;
};

}  // namespace kelto
