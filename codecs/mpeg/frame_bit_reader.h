// Reads a frame's fields most significant bit first, 64 bits at a time. The frame is staged in a
// buffer of its own with zeros after it, so a frame whose side information claims more bits than it
// has reads zeros, never past the buffer.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "support/bytes.h"

namespace kelto {

template <size_t Capacity>
class FrameBitReader {
 public:
  static constexpr size_t kCapacity = Capacity;
  static constexpr uint32_t kMaxBits = 57;  // what one load can always give

  // False, staging nothing, when the bytes do not fit.
  bool Stage(ConstBytes bytes) {
    if (bytes.size() > Capacity) return false;
    std::copy(bytes.begin(), bytes.end(), staged_.begin());
    std::fill_n(staged_.begin() + bytes.size(), kGuardBytes, 0);
    loadable_ = bytes.size() + 1;
    position_ = 0;
    return true;
  }

  // n is 1 to kMaxBits.
  uint64_t Read(uint32_t n) {
    const size_t byte = position_ / 8;
    uint64_t word = byte < loadable_ ? LoadBigEndian64(&staged_[byte]) : 0;
    word = word << (position_ % 8) >> (64 - n);
    position_ += n;
    return word;
  }

  void Skip(uint32_t n) { position_ += n; }
  size_t Position() const { return position_; }

 private:
  static constexpr size_t kGuardBytes = 8;

  std::array<uint8_t, Capacity + kGuardBytes> staged_{};
  size_t loadable_ = 0;  // bytes from which a load reads only staged bytes and zeros
  size_t position_ = 0;
};

}  // namespace kelto
