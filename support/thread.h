// A small thread family: BaseThread is a body with an exit code and a priority level; WinThread
// runs it on a Win32 thread that starts suspended and whose suspends and resumes are counted;
// KeltoThread also keeps the exception that ends its body. Failing Win32 calls and misuse raise
// SystemException::Win32.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "support/kelto_exception.h"

namespace kelto {

class BaseThread {
 public:
  static constexpr uint32_t kLowestPriority = 0;
  static constexpr uint32_t kNormalPriority = 2;
  static constexpr uint32_t kHighestPriority = 5;

  // What State answers.
  enum StateCode : uint32_t {
    kRunningAsked = 0,  // running, and asked by the thread itself
    kRunning = 1,
    kFinished = 2,
    kSuspended = 3,
  };

  explicit BaseThread(uint32_t priority) : priority_(priority) {}
  BaseThread(const BaseThread&) = delete;
  BaseThread& operator=(const BaseThread&) = delete;
  virtual ~BaseThread() = default;

  virtual uint32_t GetPriority() const { return priority_; }
  virtual uint32_t GetExitCode() const { return exit_code_; }
  virtual uint32_t State() const = 0;
  virtual uint32_t Resume() = 0;
  virtual void Notify(uint32_t) {}
  virtual void SetPriority(uint32_t level) { priority_ = level; }
  virtual uint32_t Suspend() = 0;

  // The body, whose result becomes the exit code.
  virtual uint32_t Run();

 protected:
  virtual uint32_t ThreadBody() = 0;
  void SetExitCode(uint32_t code) { exit_code_ = code; }

 private:
  std::atomic<uint32_t> exit_code_ = 0;
  uint32_t priority_;
};

#ifdef _WIN32
class WinThread : public BaseThread {
 public:
  // Creates the thread suspended, at normal priority; it runs after the first Resume. The owner
  // lets the body finish before destroying the object, which does not wait for it.
  explicit WinThread(uint32_t stack_size);
  ~WinThread() override;

  uint32_t State() const override;
  // Only the last of nested resumes, and the first of nested suspends, reaches the system.
  uint32_t Resume() override;
  uint32_t Suspend() override;
  void SetPriority(uint32_t level) override;

  // Waits until the thread routine has returned; false when the time ran out first.
  bool WaitUntilFinished(uint32_t timeout_ms) const;

  static void Sleep(uint32_t milliseconds);

 private:
  static unsigned __stdcall ThreadEntry(void* thread);

  std::atomic<bool> finished_ = false;
  std::atomic<bool> started_ = false;
  uint32_t suspend_count_ = 1;
  HANDLE handle_ = nullptr;
  unsigned thread_id_ = 0;
};

class KeltoThread : public WinThread {
 public:
  KeltoThread(bool flag, uint32_t stack_size) : WinThread(stack_size), flag_(flag) {}

  // An exception that ends the body is kept, and its code becomes the exit code.
  uint32_t Run() override;

  const KeltoException* CaughtException() const { return caught_.get(); }
  bool Flag() const { return flag_; }

 protected:
  void StoreException(const KeltoException& error);

 private:
  const bool flag_;
  std::unique_ptr<KeltoException> caught_;
};
#endif

}  // namespace kelto
