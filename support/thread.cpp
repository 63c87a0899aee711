/*
 * Runs a body on a Win32 thread and keeps its exit code, or the exception that ended it, for the
 * owner. The thread is created suspended, so derived constructors can finish before ThreadEntry
 * makes its virtual call to Run. Nested suspends are counted here, and only the steps between zero
 * and one reach the system.
 */
#include "support/thread.h"

#ifdef _WIN32
#include <process.h>

#include <array>
#endif

namespace kelto {

// If the body throws, the exit code is not set here and keeps its earlier value, 0 at first.
uint32_t BaseThread::Run() {
  SetExitCode(ThreadBody());
  return GetExitCode();
}

#ifdef _WIN32
namespace {

// Indexed by priority level, so the order runs from kLowestPriority to kHighestPriority.
constexpr std::array<int, BaseThread::kHighestPriority + 1> kWin32Priorities = {
    THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,      THREAD_PRIORITY_TIME_CRITICAL};

constexpr DWORD kFailed = 0xFFFFFFFF;

}  // namespace

WinThread::WinThread(uint32_t stack_size) : BaseThread(kNormalPriority) {
  handle_ = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, stack_size, &ThreadEntry, this, CREATE_SUSPENDED, &thread_id_));
  if (!handle_) throw SystemException::Win32(GetLastError());
  WinThread::SetPriority(kNormalPriority);
}

WinThread::~WinThread() {
  if (handle_) CloseHandle(handle_);
}

// Whatever escapes the body ends here: an exception must not cross the thread's boundary.
unsigned __stdcall WinThread::ThreadEntry(void* thread) {
  auto& self = *static_cast<WinThread*>(thread);
  self.started_ = true;
  try {
    self.Run();
  } catch (const std::exception&) {
  } catch (...) {
  }
  self.finished_ = true;
  return 0;
}

uint32_t WinThread::State() const {
  // Finished is tested first, so it wins over any suspend count.
  if (finished_) return kFinished;
  if (suspend_count_ != 0) return kSuspended;
  return GetCurrentThreadId() == thread_id_ ? kRunningAsked : kRunning;
}

uint32_t WinThread::Resume() {
  if (suspend_count_ == 0) throw SystemException::Win32(ERROR_INVALID_FUNCTION);
  // Like the system call, gives the count before the change: from 3 it goes to 2 and returns 3.
  if (--suspend_count_ > 0) return suspend_count_ + 1;
  const DWORD previous = ResumeThread(handle_);
  if (previous == kFailed) {
    const DWORD error = GetLastError();
    // Undoes the decrement, so that the count still matches the thread.
    ++suspend_count_;
    throw SystemException::Win32(error);
  }
  started_ = true;
  return previous;
}

uint32_t WinThread::Suspend() {
  if (suspend_count_++ != 0) return suspend_count_ - 1;
  const DWORD previous = SuspendThread(handle_);
  if (previous == kFailed) {
    const DWORD error = GetLastError();
    --suspend_count_;
    throw SystemException::Win32(error);
  }
  return previous;
}

void WinThread::SetPriority(uint32_t level) {
  if (level >= kWin32Priorities.size()) throw SystemException::Win32(ERROR_INVALID_FUNCTION);
  if (!SetThreadPriority(handle_, kWin32Priorities[level])) {
    throw SystemException::Win32(GetLastError());
  }
  BaseThread::SetPriority(level);
}

bool WinThread::WaitUntilFinished(uint32_t timeout_ms) const {
  return WaitForSingleObject(handle_, timeout_ms) == WAIT_OBJECT_0;
}

void WinThread::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint32_t KeltoThread::Run() {
  try {
    return WinThread::Run();
  } catch (const KeltoException& error) {
    StoreException(error);
  } catch (const std::exception& error) {
    StoreException(KeltoException(error));
  }
  return GetExitCode();
}

void KeltoThread::StoreException(const KeltoException& error) {
  // The handler's exception ends with the handler, so a clone is kept.
  caught_ = error.Clone();
  SetExitCode(static_cast<uint32_t>(caught_->GetCode()));
}
#endif

}  // namespace kelto
