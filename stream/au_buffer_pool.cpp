/*
 * Keeps the memory of finished access unit buffers for reuse instead of freeing it each time.
 * RecyclingAUBuffer::Take draws a block from the pool or allocates one, and the buffer's
 * destructor pushes it back. The lock covers the block list and the recycling flag, since buffers
 * may die on any thread.
 */
#include "stream/au_buffer_pool.h"

#include <cstdint>
#include <utility>

namespace kelto {
namespace {

constexpr size_t kAlignment = 32;

uint8_t* AlignUp(uint8_t* address) {
  // Unsigned wrap-around gives the distance to the next multiple of 32: an address ending in 0x05
  // moves on by 27, an aligned one by 0.
  return address + (0 - reinterpret_cast<uintptr_t>(address)) % kAlignment;
}

}  // namespace

bool AUBufferPool::IsEmpty() const {
  MutexBaseLock hold(lock_);
  return blocks_.empty();
}

CountedArrayPtr AUBufferPool::Front() const {
  MutexBaseLock hold(lock_);
  return blocks_.front();
}

void AUBufferPool::Push(CountedArrayPtr block) {
  MutexBaseLock hold(lock_);
  if (recycling_) blocks_.push_back(std::move(block));
}

void AUBufferPool::Pop() {
  MutexBaseLock hold(lock_);
  if (!blocks_.empty()) blocks_.pop_front();
}

void AUBufferPool::StopRecycling() {
  MutexBaseLock hold(lock_);
  recycling_ = false;
  blocks_.clear();
}

// Only the pool's assembler takes blocks, so one that is there stays there until it is popped.
CountedPtr<BufferContainer> RecyclingAUBuffer::Take(const CountedPtr<AUBufferPool>& pool) {
  CountedArrayPtr block;
  if (pool->IsEmpty()) {
    // Aligning can use up to 31 bytes, so the block has that many to spare.
    block.Reset(new uint8_t[pool->AUSize() + kAlignment - 1]);
  } else {
    block = pool->Front();
    pool->Pop();
  }
  return MakeCounted<RecyclingAUBuffer>(std::move(block), pool);
}

// The base is initialised before the members, so memory and pool are read before they are moved
// from.
RecyclingAUBuffer::RecyclingAUBuffer(CountedArrayPtr memory, CountedPtr<AUBufferPool> pool)
    : BufferContainer(AlignUp(memory.Get()), pool->AUSize()),
      memory_(std::move(memory)),
      pool_(std::move(pool)) {}

RecyclingAUBuffer::~RecyclingAUBuffer() { pool_->Push(std::move(memory_)); }

}  // namespace kelto
