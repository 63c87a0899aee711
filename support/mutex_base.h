// The recursive lock with which an assembler, a decoder or a buffer pool guards itself.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace kelto {

class LockObj {
 public:
  static constexpr uint32_t kWaitForever = 0xFFFFFFFF;

  LockObj() = default;
  LockObj(const LockObj&) = delete;
  LockObj& operator=(const LockObj&) = delete;
  virtual ~LockObj() = default;

  // The owning thread may lock again, and must unlock as often.
  virtual bool Lock(uint32_t timeout_ms) = 0;
  virtual void Unlock() = 0;
};

// Stays in user space while uncontended: a kernel mutex costs more than decoding a short frame.
class UserSpaceMutex final : public LockObj {
 public:
  UserSpaceMutex() { InitializeCriticalSection(&section_); }
  ~UserSpaceMutex() override { DeleteCriticalSection(&section_); }

  bool Lock(uint32_t timeout_ms) override {
    if (timeout_ms != kWaitForever) return LockWithin(timeout_ms);
    EnterCriticalSection(&section_);
    return true;
  }
  void Unlock() override { LeaveCriticalSection(&section_); }

 private:
  bool LockWithin(uint32_t timeout_ms);

  CRITICAL_SECTION section_;
};

#ifdef _WIN32
// A lock on an unnamed Win32 mutex. Every wait is a trip into the kernel, so the streaming path
// keeps to UserSpaceMutex. Should the mutex not be made, every Lock fails.
class Win32Mutex final : public LockObj {
 public:
  Win32Mutex() : handle_(CreateMutexA(nullptr, FALSE, nullptr)) {}
  ~Win32Mutex() override {
    if (handle_) CloseHandle(handle_);
  }

  // False also when the last owner ended while holding it: this thread owns it all the same.
  bool Lock(uint32_t timeout_ms) override {
    return WaitForSingleObject(handle_, timeout_ms) == WAIT_OBJECT_0;
  }
  void Unlock() override { ReleaseMutex(handle_); }

 private:
  HANDLE handle_;
};
#endif

class MutexBase {
  friend class MutexBaseLock;
  mutable UserSpaceMutex lock_;
};

// Holds a MutexBase for the length of a scope.
class [[nodiscard]] MutexBaseLock {
 public:
  explicit MutexBaseLock(const MutexBase& owner) : owner_(owner) {
    owner_.lock_.Lock(LockObj::kWaitForever);
  }
  MutexBaseLock(const MutexBaseLock&) = delete;
  MutexBaseLock& operator=(const MutexBaseLock&) = delete;
  ~MutexBaseLock() { owner_.lock_.Unlock(); }

 private:
  const MutexBase& owner_;
};

}  // namespace kelto
