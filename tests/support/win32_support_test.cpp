// The support library's Windows side: threads, the Win32 mutex and the registry key.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <string>

#include "support/mutex_base.h"
#include "support/registry_key.h"
#include "support/thread.h"

namespace kelto {
namespace {

constexpr uint32_t kStackBytes = 64 * 1024;
// Limits each wait, so that a thread that never ends fails its test instead of hanging the
// program.
constexpr uint32_t kWaitMs = 10'000;

// Runs a callable as the body of a thread, with the callable's result as the exit code.
class BodyThread final : public KeltoThread {
 public:
  // The thread is created suspended. This matters because the base is constructed before body_, so
  // a thread that started at once could call a function that does not exist yet.
  explicit BodyThread(std::function<uint32_t()> body)
      : KeltoThread(true, kStackBytes), body_(std::move(body)) {}

 protected:
  uint32_t ThreadBody() override { return body_(); }

 private:
  std::function<uint32_t()> body_;
};

// The error number that a raised SystemException::Win32 carries.
template <class Call>
uint32_t RaisedError(Call call) {
  // A result of 0 means that nothing was raised; an exception of another type passes through to
  // the test.
  try {
    call();
  } catch (const SystemException::Win32& error) {
    EXPECT_EQ(error.GetCode(), -11);
    return error.GetError();
  }
  return 0;
}

TEST(WinThread, ResumesOnceAndCountsNestedSuspends) {
  // Holds the body in its loop, so that the thread is still alive while its state and priority are
  // changed from outside.
  std::atomic<bool> go = false;
  std::atomic<uint32_t> inside_state = 99;
  BodyThread* self = nullptr;
  BodyThread thread([&] {
    while (!go) Sleep(1);
    inside_state = self->State();
    return 7u;
  });
  // The body needs the thread object, which does not exist when the lambda is written. Setting the
  // pointer before Resume makes it visible to the body in time.
  self = &thread;
  EXPECT_EQ(thread.State(), BaseThread::kSuspended);
  EXPECT_EQ(thread.GetPriority(), BaseThread::kNormalPriority);
  // The result is the suspend count before the call, so 1 means that the thread runs now.
  EXPECT_EQ(thread.Resume(), 1u);
  EXPECT_EQ(thread.State(), BaseThread::kRunning);
  // A thread that is not suspended cannot be resumed: the call raises error 1,
  // ERROR_INVALID_FUNCTION.
  EXPECT_EQ(RaisedError([&] { thread.Resume(); }), 1u);

  thread.Suspend();
  thread.Suspend();
  // Two suspends bring the count to 2; this call returns 2 and leaves 1, so the thread stays
  // suspended until the next Resume.
  EXPECT_EQ(thread.Resume(), 2u);
  EXPECT_EQ(thread.State(), BaseThread::kSuspended);
  thread.Resume();

  // 6 is out of range and raises an error without touching the stored priority, while 5 is
  // accepted.
  EXPECT_EQ(RaisedError([&] { thread.SetPriority(6); }), 1u);
  EXPECT_EQ(thread.GetPriority(), BaseThread::kNormalPriority);
  thread.SetPriority(5);
  EXPECT_EQ(thread.GetPriority(), 5u);

  go = true;
  ASSERT_TRUE(thread.WaitUntilFinished(kWaitMs));
  EXPECT_EQ(thread.State(), BaseThread::kFinished);
  // A thread that asks for its own state gets a different value from the kRunning seen by others.
  EXPECT_EQ(inside_state, BaseThread::kRunningAsked);
  EXPECT_EQ(thread.GetExitCode(), 7u);
  EXPECT_EQ(thread.CaughtException(), nullptr);
}

TEST(WinThread, SetPriorityReachesTheSystem) {
  std::atomic<bool> go = false;
  std::atomic<int> seen = 0;
  BodyThread thread([&] {
    while (!go) Sleep(1);
    // Asks Windows from inside the thread, so the test sees the priority in force and not just the
    // number the object remembers.
    seen = GetThreadPriority(GetCurrentThread());
    return 0u;
  });
  thread.SetPriority(BaseThread::kHighestPriority);
  thread.Resume();
  go = true;
  ASSERT_TRUE(thread.WaitUntilFinished(kWaitMs));
  EXPECT_EQ(seen, THREAD_PRIORITY_TIME_CRITICAL);
}

TEST(KeltoThread, KeepsTheExceptionThatEndsItsBody) {
  struct Case {
    std::function<uint32_t()> body;
    uint32_t exit_code;
    const char* message;
  };
  // The exit code is the exception's code as an unsigned number: -1 becomes 0xFFFFFFFF, -3 becomes
  // 0xFFFFFFFD and -11 becomes 0xFFFFFFF5. An exit code of 0 marks the case that keeps no
  // exception, and a null message is not compared.
  const Case cases[] = {
      {[]() -> uint32_t { throw std::bad_alloc(); }, 0xFFFFFFFF, "memory allocation error"},
      {[]() -> uint32_t { throw std::logic_error("odd"); }, 0xFFFFFFFD, "runtime error: odd"},
      {[]() -> uint32_t { SystemException::Win32(2).Raise(); }, 0xFFFFFFF5, nullptr},
      {[]() -> uint32_t { throw 42; }, 0, nullptr},  // not a std::exception: ends the thread only
  };
  for (const Case& c : cases) {
    BodyThread thread(c.body);
    thread.Resume();
    ASSERT_TRUE(thread.WaitUntilFinished(kWaitMs));
    EXPECT_EQ(thread.State(), BaseThread::kFinished);
    EXPECT_EQ(thread.GetExitCode(), c.exit_code);
    if (c.exit_code == 0) {
      EXPECT_EQ(thread.CaughtException(), nullptr);
      continue;
    }
    ASSERT_NE(thread.CaughtException(), nullptr);
    if (c.message) {
      EXPECT_EQ(thread.CaughtException()->GetMessage(), c.message);
    }
    EXPECT_EQ(static_cast<uint32_t>(thread.CaughtException()->GetCode()), c.exit_code);
  }
}

TEST(Win32Mutex, IsRecursiveAndMakesOthersWait) {
  Win32Mutex mutex;
  ASSERT_TRUE(mutex.Lock(LockObj::kWaitForever));
  ASSERT_TRUE(mutex.Lock(LockObj::kWaitForever));
  // Stays -1 until the other thread has made its first attempt, which the loop below waits for.
  std::atomic<int> other = -1;
  BodyThread thread([&] {
    // A timeout of 0 only tries the mutex; the second call then waits for the two unlocks made by
    // the test's own thread.
    other = mutex.Lock(0) ? 1 : 0;
    const bool got = mutex.Lock(kWaitMs);
    if (got) mutex.Unlock();
    return got ? 1u : 0u;
  });
  thread.Resume();
  while (other < 0) Sleep(1);
  EXPECT_EQ(other, 0);  // held here
  mutex.Unlock();
  // Gives the other thread time to finish if one unlock were wrongly enough. A slow thread cannot
  // make the check fail, since it is then not finished either.
  Sleep(20);
  EXPECT_NE(thread.State(), BaseThread::kFinished);  // still held once
  mutex.Unlock();
  ASSERT_TRUE(thread.WaitUntilFinished(kWaitMs));
  EXPECT_EQ(thread.GetExitCode(), 1u);
}

TEST(Win32Mutex, AnAbandonedMutexIsTakenButReportedFalse) {
  Win32Mutex mutex;
  // The body returns without unlocking, so the mutex is abandoned when the thread ends.
  BodyThread owner([&] { return mutex.Lock(LockObj::kWaitForever) ? 1u : 0u; });
  owner.Resume();
  ASSERT_TRUE(owner.WaitUntilFinished(kWaitMs));
  EXPECT_EQ(owner.GetExitCode(), 1u);
  EXPECT_FALSE(mutex.Lock(kWaitMs));
  EXPECT_TRUE(mutex.Lock(0));  // owned all the same, so taken again at once
  // Both calls above took the mutex, including the one that returned false, so two unlocks are
  // due.
  mutex.Unlock();
  mutex.Unlock();
}

TEST(MutexBase, AnExceptionLeavingAHoldReleasesIt) {
  MutexBase owner;
  try {
    MutexBaseLock hold(owner);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  // The check runs on another thread, which would wait until the timeout if the hold had outlived
  // the exception.
  BodyThread thread([&] {
    MutexBaseLock hold(owner);
    return 1u;
  });
  thread.Resume();
  EXPECT_TRUE(thread.WaitUntilFinished(kWaitMs));
}

// Each test starts from a key of its own, which it deletes.
class RegistryKey : public ::testing::Test {
 protected:
  static constexpr const char* kBase = "Software\\Kelto\\QuorvantelTests";
  // Deleting beforehand as well clears what an interrupted run left, whose TearDown never ran.
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kBase); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kBase); }
  static std::string Path(const char* leaf) { return std::string(kBase) + "\\" + leaf; }
};

TEST_F(RegistryKey, WritesCreateTheKeyAndReadsFallBackToTheDefault) {
  // No level of this path exists yet, so the first query returns its default and the first write
  // has to create the levels.
  CXReg key(HKEY_CURRENT_USER, Path("a\\b\\c").c_str());
  EXPECT_EQ(key.QueryDWORD("Missing", 77), 77u);
  EXPECT_TRUE(key.SetDWORD("Level", 0x12345678));
  EXPECT_EQ(key.QueryDWORD("Level", 0), 0x12345678u);
  EXPECT_EQ(key.QueryDWORD("Missing", 77), 77u);
  EXPECT_TRUE(key.SetString("Name", "text"));
  char buffer[16] = {};
  EXPECT_EQ(key.QueryValue("Name", buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "text");
  // "text" and its terminator take 5 bytes. A result of 0 means success, and anything else means
  // that the value was not delivered.
  EXPECT_EQ(key.QueryValue("Name", buffer, 2), 5u);  // the size it needs

  HKEY raw = nullptr;
  // The binary values are written through the Windows API directly, to show how QueryDWORD treats
  // a value that is not stored as a DWORD.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, Path("a\\b\\c").c_str(), 0, KEY_SET_VALUE, &raw),
            ERROR_SUCCESS);
  const BYTE binary[4] = {0x01, 0x02, 0x03, 0x04};
  RegSetValueExA(raw, "Binary", 0, REG_BINARY, binary, sizeof binary);
  const BYTE longer[6] = {1, 2, 3, 4, 5, 6};
  RegSetValueExA(raw, "Longer", 0, REG_BINARY, longer, sizeof longer);
  RegCloseKey(raw);
  // Four bytes are taken as a little-endian number, so 01 02 03 04 reads as 0x04030201; six bytes
  // do not fit and give the default.
  EXPECT_EQ(key.QueryDWORD("Binary", 0), 0x04030201u);
  EXPECT_EQ(key.QueryDWORD("Longer", 9), 9u);

  EXPECT_FALSE(key.DeleteValue(nullptr));
  EXPECT_FALSE(key.DeleteValue("Missing"));
  EXPECT_TRUE(key.DeleteValue("Level"));
  EXPECT_EQ(key.QueryDWORD("Level", 5), 5u);

  CXReg absent(HKEY_CURRENT_USER, Path("nowhere").c_str());
  EXPECT_EQ(absent.QueryDWORD("Level", 3), 3u);
  // Without a key there is no needed size to report, so the result is the size passed in, which
  // still differs from 0.
  EXPECT_EQ(absent.QueryValue("Level", buffer, sizeof buffer), sizeof buffer);
  EXPECT_FALSE(absent.DeleteValue("Level"));
}

TEST_F(RegistryKey, ALongPathIsCut) {
  const std::string long_path(300, 'p');
  CXReg key(HKEY_CURRENT_USER, long_path.c_str());
  char copy[CXReg::kPathBytes];
  // Of 300 characters 255 remain, with no sign of the cut from the constructor; SetSubKey reports
  // it through its result.
  EXPECT_EQ(std::string(key.GetSubKey(copy)), long_path.substr(0, 255));
  EXPECT_EQ(std::string(copy), long_path.substr(0, 255));
  EXPECT_EQ(key.SetSubKey(long_path.c_str()), CXReg::kPathCut);
  EXPECT_EQ(key.SetSubKey(Path("x").c_str()), 0u);
  EXPECT_EQ(std::string(key.GetSubKey(copy)), Path("x"));
  // A null path is held as an empty one.
  EXPECT_EQ(CXReg(HKEY_CURRENT_USER, nullptr).GetSubKey(copy), std::string());
}

}  // namespace
}  // namespace kelto
