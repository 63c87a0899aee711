// The recursive lock of the filter and pin classes, and its scoped holder. A critical section
// stays in user space while nobody else holds it, which the per-sample paths rely on.
#pragma once

#include "platform/win32.h"

namespace kelto {

class CCritSec {
 public:
  CCritSec() { InitializeCriticalSection(&section_); }
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  ~CCritSec() { DeleteCriticalSection(&section_); }

  void Lock() { EnterCriticalSection(&section_); }
  void Unlock() { LeaveCriticalSection(&section_); }
  CRITICAL_SECTION* Native() { return &section_; }

 private:
  CRITICAL_SECTION section_;
};

class [[nodiscard]] CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;
  ~CAutoLock() { lock_->Unlock(); }

 private:
  CCritSec* lock_;
};

}  // namespace kelto
