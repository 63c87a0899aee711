#include "stream/recycled_blocks.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>

namespace kelto {
namespace {

// Sizes are rounded up to a step; larger objects are rare and go to the heap.
constexpr size_t kStep = 32;
constexpr size_t kLargestRecycled = 512;
constexpr size_t kSizeClasses = kLargestRecycled / kStep;
// More than this many free blocks of one size go back to the heap: what a burst of access units
// took is not kept for ever.
constexpr uint32_t kMostKept = 64;

struct FreeBlock {
  FreeBlock* next;
};

// One size's free blocks. The lock is held for a few instructions, so a thread that finds it taken
// only yields until it is free; each class has a cache line of its own.
struct alignas(64) SizeClass {
  std::atomic_flag busy;
  FreeBlock* head = nullptr;
  uint32_t kept = 0;

  void Lock() {
    while (busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void Unlock() { busy.clear(std::memory_order_release); }
};

// Trivially destroyed: an object may still be dropped while the module's statics are torn down.
constinit SizeClass classes[kSizeClasses]{};

// The blocks still kept go back to the heap when the module is unloaded; one given back later
// waits on its list as before.
struct KeptBlocksRelease {
  ~KeptBlocksRelease() {
    for (SizeClass& size_class : classes) {
      size_class.Lock();
      FreeBlock* block = std::exchange(size_class.head, nullptr);
      size_class.kept = 0;
      size_class.Unlock();
      while (block) ::operator delete(std::exchange(block, block->next));
    }
  }
} kept_blocks_release;

// The class of `bytes`, or none for a size that the heap serves.
SizeClass* ClassOf(size_t bytes) {
  if (!kBlocksAreRecycled || bytes == 0 || bytes > kLargestRecycled) return nullptr;
  return &classes[(bytes - 1) / kStep];
}

size_t RoundedSize(size_t bytes) { return (bytes + kStep - 1) / kStep * kStep; }

}  // namespace

void* TakeRecycledBlock(size_t bytes) {
  SizeClass* size_class = ClassOf(bytes);
  if (!size_class) return ::operator new(bytes);
  size_class->Lock();
  FreeBlock* block = size_class->head;
  if (block) {
    size_class->head = block->next;
    --size_class->kept;
  }
  size_class->Unlock();
  return block ? block : ::operator new(RoundedSize(bytes));
}

void GiveBackRecycledBlock(void* block, size_t bytes) noexcept {
  if (!block) return;
  SizeClass* size_class = ClassOf(bytes);
  if (!size_class) {
    ::operator delete(block);
    return;
  }
  size_class->Lock();
  const bool keep = size_class->kept < kMostKept;
  if (keep) {
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = size_class->head;
    size_class->head = freed;
    ++size_class->kept;
  }
  size_class->Unlock();
  if (!keep) ::operator delete(block);
}

}  // namespace kelto
