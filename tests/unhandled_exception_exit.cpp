// Linked into every Windows test program. A fault that no handler takes ends the program at once,
// with the exception code as its exit status and the running test named on stderr.
//
// Without this, Wine hands the fault to the debugger named in the prefix (winedbg --auto), which
// either hangs on a loaded machine, keeping the test's output open, or ends the program with
// status 0, so that a crash counts as a pass.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/win32.h"

namespace kelto {
namespace {

LONG WINAPI EndOnUnhandledException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "unhandled exception 0x%08lx at %p%s%s%s%s\n",
               static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress,
               test ? " in " : "", test ? test->test_suite_name() : "", test ? "." : "",
               test ? test->name() : "");
  std::fflush(stderr);
  // Wine keeps only the low byte of an exit status; a code whose low byte is zero still fails.
  const UINT status = (record.ExceptionCode & 0xFF) ? record.ExceptionCode : 1;
  TerminateProcess(GetCurrentProcess(), status);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool kInstalled = [] {
  SetUnhandledExceptionFilter(&EndOnUnhandledException);
  return true;
}();

}  // namespace
}  // namespace kelto
