#include "support/mutex_base.h"

#include <chrono>
#include <thread>

namespace kelto {

// A critical section has no timed wait, so this one polls.
bool UserSpaceMutex::LockWithin(uint32_t timeout_ms) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  while (!TryEnterCriticalSection(&section_)) {
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

}  // namespace kelto
