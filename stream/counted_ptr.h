// Shared ownership for everything that travels between the filter, an assembler and a decoder.
// Copies of a pointer may be made and dropped on any thread; one pointer object is not guarded.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "stream/recycled_blocks.h"

namespace kelto {

// The number of holders of something, which dies with its counter.
struct HolderCount {
  virtual ~HolderCount() = default;
  std::atomic<int32_t> holders = 1;
};

// A value and its counter in one block. Access units and their views come and go by the thousand
// a second, so the blocks are recycled rather than handed back to the heap.
template <class Value>
struct CountedValue final : HolderCount {
  template <class... Args>
  explicit CountedValue(Args&&... args) : value(std::forward<Args>(args)...) {}
  Value value;

  static void* operator new(size_t bytes) {
    static_assert(alignof(CountedValue) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return TakeRecycledBlock(bytes);
  }
  static void operator delete(void* block, size_t bytes) { GiveBackRecycledBlock(block, bytes); }
};

template <class T>
class CountedPtr {
 public:
  using Element = std::remove_extent_t<T>;

  CountedPtr() = default;
  CountedPtr(std::nullptr_t) {}

  // Adopts `raw`, and deletes it should the counter not be allocated.
  explicit CountedPtr(Element* raw) : object_(raw) {
    std::unique_ptr<T> owner(raw);
    if (raw) count_ = new CountedValue<std::unique_ptr<T>>(std::move(owner));
  }

  CountedPtr(const CountedPtr& other) : count_(other.count_), object_(other.object_) { Share(); }
  CountedPtr(CountedPtr&& other) noexcept { Swap(other); }

  template <class Other>
  requires std::convertible_to<Other*, T*> CountedPtr(CountedPtr<Other> other)
      : count_(std::exchange(other.count_, nullptr)), object_(other.object_) {}

  CountedPtr& operator=(CountedPtr other) noexcept {
    Swap(other);
    return *this;
  }

  ~CountedPtr() {
    if (count_ && count_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete count_;
  }

  // The object and its counter in one allocation.
  template <class... Args>
  static CountedPtr Make(Args&&... args) {
    auto* counted = new CountedValue<T>(std::forward<Args>(args)...);
    return CountedPtr(counted, &counted->value);
  }

  // Shares the object as a `Derived`; empty when it is none.
  template <class Derived>
  CountedPtr<Derived> As() const {
    auto* derived = dynamic_cast<Derived*>(object_);
    if (!derived) return nullptr;
    Share();
    return CountedPtr<Derived>(count_, derived);
  }

  void Reset(Element* raw) { *this = CountedPtr(raw); }
  void Release() { *this = nullptr; }

  Element* Get() const { return object_; }
  Element* operator->() const { return object_; }
  Element& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  template <class>
  friend class CountedPtr;

  CountedPtr(HolderCount* count, Element* object) : count_(count), object_(object) {}

  void Share() const {
    if (count_) count_->holders.fetch_add(1, std::memory_order_relaxed);
  }

  void Swap(CountedPtr& other) noexcept {
    std::swap(count_, other.count_);
    std::swap(object_, other.object_);
  }

  HolderCount* count_ = nullptr;
  Element* object_ = nullptr;
};

// A block of bytes from new[].
using CountedArrayPtr = CountedPtr<uint8_t[]>;

template <class T, class... Args>
CountedPtr<T> MakeCounted(Args&&... args) {
  return CountedPtr<T>::Make(std::forward<Args>(args)...);
}

}  // namespace kelto
