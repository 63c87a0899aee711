#include "DirectShow/BaseClasses/dynamic_output_pin.h"

#include <utility>

namespace kelto {

CDynamicOutputPin::CDynamicOutputPin(const wchar_t* object_name, CBaseFilter* filter,
                                     CCritSec* lock, HRESULT* result, const wchar_t* pin_name)
    : CBaseOutputPin(object_name, filter, lock, result, pin_name),
      unblocked_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
  InitializeCriticalSection(&block_lock_);
  InitializeConditionVariable(&idle_);
  if (!unblocked_ && result) *result = HRESULT_FROM_WIN32(GetLastError());
}

CDynamicOutputPin::~CDynamicOutputPin() {
  if (unblocked_) CloseHandle(unblocked_);
  DeleteCriticalSection(&block_lock_);
}

HRESULT STDMETHODCALLTYPE CDynamicOutputPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IPinFlowControl) return GetInterface(static_cast<IPinFlowControl*>(this), out);
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CDynamicOutputPin::Block(DWORD flags, HANDLE event) {
  if (flags & ~static_cast<DWORD>(AM_PIN_FLOW_CONTROL_BLOCK)) return E_INVALIDARG;
  EnterCriticalSection(&block_lock_);
  if (!(flags & AM_PIN_FLOW_CONTROL_BLOCK)) {
    blocked_ = false;
    // A block that was still waiting for the pin to go idle is over too.
    if (HANDLE waiting = std::exchange(pending_block_event_, nullptr)) {
      --watchers_;
      SetEvent(waiting);
    }
    SetEvent(unblocked_);
    LeaveCriticalSection(&block_lock_);
    return S_OK;
  }
  if (blocked_) {
    LeaveCriticalSection(&block_lock_);
    return VFW_E_PIN_ALREADY_BLOCKED;
  }
  blocked_ = true;
  ResetEvent(unblocked_);
  ++watchers_;
  if (event) {
    if (users_ == 0) {
      --watchers_;
      SetEvent(event);
    } else {
      pending_block_event_ = event;
    }
  } else {
    while (users_ > 0) {
      ++idle_waiters_;
      SleepConditionVariableCS(&idle_, &block_lock_, INFINITE);
      --idle_waiters_;
    }
    --watchers_;
  }
  LeaveCriticalSection(&block_lock_);
  return S_OK;
}

HRESULT CDynamicOutputPin::StartUsingOutputPin() {
  ++users_;
  if (!blocked_) return S_OK;
  // Blocked meanwhile: out again, so that the block can go on, and wait for the unblock.
  StopUsingOutputPin();
  EnterCriticalSection(&block_lock_);
  while (blocked_) {
    LeaveCriticalSection(&block_lock_);
    const HANDLE events[] = {unblocked_, stop_event_};
    const DWORD count = stop_event_ ? 2 : 1;
    const DWORD woke = WaitForMultipleObjects(count, events, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) return VFW_E_STATE_CHANGED;
    if (woke != WAIT_OBJECT_0) return E_FAIL;
    EnterCriticalSection(&block_lock_);
  }
  ++users_;
  LeaveCriticalSection(&block_lock_);
  return S_OK;
}

void CDynamicOutputPin::StopUsingOutputPin() {
  if (--users_ == 0 && watchers_ > 0) StopUsingSlowly();
}

// The pin went idle while a block waits for that.
void CDynamicOutputPin::StopUsingSlowly() {
  EnterCriticalSection(&block_lock_);
  if (users_ == 0) {
    if (HANDLE waiting = std::exchange(pending_block_event_, nullptr)) {
      --watchers_;
      SetEvent(waiting);
    }
    if (idle_waiters_ > 0) WakeAllConditionVariable(&idle_);
  }
  LeaveCriticalSection(&block_lock_);
}

bool CDynamicOutputPin::StreamingThreadUsingOutputPin() { return users_ > 0; }

void CDynamicOutputPin::SetConfigInfo(IGraphConfig* graph_config, HANDLE stop_event) {
  graph_config_ = graph_config;
  stop_event_ = stop_event;
}

// A connection made while the filter runs needs its allocator committed at once.
HRESULT CDynamicOutputPin::CompleteConnect(IPin* receive_pin) {
  HRESULT result = CBaseOutputPin::CompleteConnect(receive_pin);
  if (SUCCEEDED(result) && !IsStopped() && allocator_) result = allocator_->Commit();
  return result;
}

}  // namespace kelto
