// The memory of access units that could not stay in their packet.
#pragma once

#include <cstddef>
#include <deque>

#include "stream/buffer_container.h"
#include "stream/counted_ptr.h"
#include "support/mutex_base.h"

namespace kelto {

// Free blocks, all for access units of one size. Blocks come back on any thread, and the pool lives
// as long as its assembler or any buffer made from it.
class AUBufferPool {
 public:
  explicit AUBufferPool(size_t au_size) : au_size_(au_size) {}

  size_t AUSize() const { return au_size_; }

  bool IsEmpty() const;
  CountedArrayPtr Front() const;
  void Push(CountedArrayPtr block);
  void Pop();

  // Frees the blocks, and from now on those that come back.
  void StopRecycling();

 private:
  const size_t au_size_;
  MutexBase lock_;
  bool recycling_ = true;
  std::deque<CountedArrayPtr> blocks_;
};

// An empty buffer of the pool's size, aligned to 32 bytes, whose memory returns to the pool.
class RecyclingAUBuffer final : public BufferContainer {
 public:
  static CountedPtr<BufferContainer> Take(const CountedPtr<AUBufferPool>& pool);

  RecyclingAUBuffer(CountedArrayPtr memory, CountedPtr<AUBufferPool> pool);
  ~RecyclingAUBuffer() override;

 private:
  CountedArrayPtr memory_;
  CountedPtr<AUBufferPool> pool_;
};

}  // namespace kelto
