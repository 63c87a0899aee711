/*
 * Gathers a frame in an aligned block, reversing the bytes inside each 32-bit word as they are
 * copied in. Appends clamp to the room left and move the write position on; padding then completes
 * the last word.
 */
#include "support/staging_buffer.h"

#include <algorithm>
#include <array>

#include "support/byte_order.h"

namespace kelto {

void StagingBuffer::Allocate(size_t capacity) {
  block_ = std::make_unique<uint8_t[]>(capacity + 2 * kAlignment - 1);
  const auto address = reinterpret_cast<uintptr_t>(block_.get());
  // An address 8 past a boundary skips 24 bytes; the outer modulo makes an aligned one skip none.
  data_ = block_.get() + (kAlignment - address % kAlignment) % kAlignment;
  capacity_ = capacity;
}

void StagingBuffer::Free() {
  block_.reset();
  data_ = nullptr;
  capacity_ = 0;
}

size_t StagingBuffer::AppendReversed(ConstBytes source) {
  const ConstBytes taken = source.first(std::min(source.size(), capacity_ - write_position_));
  if (taken.empty()) return 0;
  ReverseBytes32Copy(data_ + write_position_, taken);
  write_position_ += taken.size();
  return taken.size();
}

// The padding may reach past the capacity by up to 7 bytes; the block has room for it.
void StagingBuffer::PadTo8() {
  static constexpr std::array<uint8_t, 8> kZeros{};
  if (!data_) return;
  const size_t padding = (8 - write_position_ % 8) % 8;
  ReverseBytes32Copy(data_ + write_position_, ConstBytes(kZeros).first(padding));
  write_position_ += padding;
}

}  // namespace kelto
