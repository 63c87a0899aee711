// Lockable objects over a recursive critical section, and a holder for the length of a scope.
#pragma once

#include "platform/win32.h"

namespace kelto {

class BaseCriticalSection {
 public:
  BaseCriticalSection() = default;
  BaseCriticalSection(const BaseCriticalSection&) = delete;
  BaseCriticalSection& operator=(const BaseCriticalSection&) = delete;
  virtual ~BaseCriticalSection() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// The owning thread may lock again, and must unlock as often.
class WinCriticalSection : public BaseCriticalSection {
 public:
  WinCriticalSection() { InitializeCriticalSection(&section_); }
  ~WinCriticalSection() override { DeleteCriticalSection(&section_); }
  void Lock() override { EnterCriticalSection(&section_); }
  void Unlock() override { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class KeltoCriticalSection final : public WinCriticalSection {};

// Holds a section, when there is one, until the end of the scope; destroyed on the thread that
// made it.
class [[nodiscard]] KeltoAutoCriticalSection {
 public:
  explicit KeltoAutoCriticalSection(BaseCriticalSection* section) : section_(section) {
    if (section_) section_->Lock();
  }
  KeltoAutoCriticalSection(const KeltoAutoCriticalSection&) = delete;
  KeltoAutoCriticalSection& operator=(const KeltoAutoCriticalSection&) = delete;
  virtual ~KeltoAutoCriticalSection() {
    if (section_) section_->Unlock();
  }

 private:
  BaseCriticalSection* section_;
};

}  // namespace kelto
