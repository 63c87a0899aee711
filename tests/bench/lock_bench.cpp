// The uncontended cost of the two locks: the Win32 mutex against the one that stays in user space.
// Run under Wine, where every wait on a kernel object is a trip to the server.
//
//   lock_bench.exe [COUNT]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/mutex_base.h"

namespace {

template <class Lock>
double NanosecondsPerLock(Lock& lock, int count) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    lock.Lock(kelto::LockObj::kWaitForever);
    lock.Unlock();
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  kelto::Win32Mutex kernel;
  kelto::UserSpaceMutex user;
  const double kernel_ns = NanosecondsPerLock(kernel, count);
  const double user_ns = NanosecondsPerLock(user, count);
  std::printf("lock and unlock: Win32 mutex %.0f ns, user-space %.0f ns: %.0f times as long\n",
              kernel_ns, user_ns, kernel_ns / user_ns);
  return 0;
}
