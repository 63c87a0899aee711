// Every Windows test program ends at once when a fault is not handled, and fails with the code.
#include <gtest/gtest.h>

#include "platform/win32.h"

namespace kelto {
namespace {

void WriteThroughNull() { *static_cast<volatile int*>(nullptr) = 1; }

DWORD WINAPI FaultOnAThread(void*) {
  WriteThroughNull();
  return 0;
}

bool EndedWithAccessViolation(int status) {
  // Windows reports the whole code; Wine on its host keeps its low byte.
  const auto code = static_cast<DWORD>(status);
  return code == static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION) ||
         code == (EXCEPTION_ACCESS_VIOLATION & 0xFF);
}

TEST(UnhandledExceptionDeathTest, AFaultEndsTheProgramWithItsCodeAndTheTestsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WriteThroughNull(), EndedWithAccessViolation,
              "unhandled exception 0xc0000005 at .* in "
              "UnhandledExceptionDeathTest.AFaultEndsTheProgramWithItsCodeAndTheTestsName");
  EXPECT_EXIT(
      {
        HANDLE thread = CreateThread(nullptr, 0, &FaultOnAThread, nullptr, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
      },
      EndedWithAccessViolation, "unhandled exception 0xc0000005");
}

}  // namespace
}  // namespace kelto
