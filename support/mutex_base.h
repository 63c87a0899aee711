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
