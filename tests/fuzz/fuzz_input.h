// The fuzzer's bytes as every target takes them: from the front, zeros once they are spent, so
// that any input, however short, is a whole run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "support/bytes.h"

namespace kelto::fuzzing {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next sizeof(T) bytes in the machine's order; zeros for those past the end.
  template <class T>
  T Take() {
    uint8_t bytes[sizeof(T)] = {};
    for (size_t i = 0; i < sizeof(T) && size_ > 0; ++i, --size_) bytes[i] = *data_++;
    return Load<T>(bytes);
  }
  uint8_t Byte() { return Take<uint8_t>(); }

  // The next `length` bytes, or those that are left.
  ConstBytes TakeBytes(size_t length) {
    length = std::min(length, size_);
    const ConstBytes bytes(data_, length);
    data_ += length;
    size_ -= length;
    return bytes;
  }

  bool Empty() const { return size_ == 0; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace kelto::fuzzing
