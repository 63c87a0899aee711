// The lossless core's bit reader: most significant bit first, over one access unit. Reads past the
// end yield zeros instead of failing, so that the syntax can run to its own checks; a caller
// compares Position() with the limits it knows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/bytes.h"

namespace kelto {

class ThdBitReader {
 public:
  explicit ThdBitReader(ConstBytes bytes) : data_(bytes.data()), size_(bytes.size()) {}

  size_t Position() const { return position_; }
  void SetPosition(size_t bits) { position_ = bits; }
  void Skip(size_t bits) { position_ += bits; }

  // The next `bits` (0 to 32) without moving.
  uint32_t Peek(unsigned bits) const {
    if (bits == 0) return 0;
    return static_cast<uint32_t>((Window() << (position_ & 7)) >> (64 - bits));
  }

  uint32_t Read(unsigned bits) {
    const uint32_t value = Peek(bits);
    position_ += bits;
    return value;
  }

  // A two's-complement value of `bits` (0 to 32).
  int32_t ReadSigned(unsigned bits) {
    if (bits == 0) return 0;
    const auto value =
        static_cast<int64_t>((Window() << (position_ & 7))) >> (64 - bits);  // sign-extending
    position_ += bits;
    return static_cast<int32_t>(value);
  }

  bool ReadBit() { return Read(1) != 0; }

  // At least 57 bits from the position, in the top bits.
  uint64_t AheadAt(size_t position) const { return Window(position) << (position & 7); }

  // The eight bytes from the one that holds the position, zeros beyond the end.
  uint64_t Window() const { return Window(position_); }
  uint64_t Window(size_t position) const {
    const size_t at = position >> 3;
    if (at + 8 <= size_) return LoadBigEndian64(data_ + at);
    uint64_t window = 0;
    for (size_t i = 0; i < 8; ++i) window = window << 8 | (at + i < size_ ? data_[at + i] : 0);
    return window;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace kelto
