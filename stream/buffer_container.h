#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "stream/counted_ptr.h"
#include "support/bytes.h"

namespace kelto {

// Bytes seen through a read position. This class owns no memory; those derived from it keep theirs
// alive.
class BufferContainer {
 public:
  // A full buffer, which is only ever read.
  explicit BufferContainer(ConstBytes bytes) : base_(bytes.data()), length_(bytes.size()) {}
  BufferContainer(const BufferContainer&) = default;
  BufferContainer& operator=(const BufferContainer&) = delete;
  virtual ~BufferContainer() = default;

  // An empty buffer that Append fills.
  BufferContainer(uint8_t* memory, size_t capacity) : base_(memory), room_(memory, capacity) {}

  ConstBytes Unread() const { return {base_ + read_, GetRemaining()}; }
  size_t GetRemaining() const { return length_ - read_; }

  // Moves the read position, backwards for a negative count. The caller keeps it within the bytes.
  void Consume(ptrdiff_t bytes) { read_ += bytes; }

  // Ends the buffer `bytes` after the read position.
  void Truncate(size_t bytes) {
    length_ = read_ + bytes;
    room_ = {};
  }

  // Appends as much as fits, and gives that count.
  size_t Append(ConstBytes bytes) {
    const size_t count = std::min(bytes.size(), room_.size());
    std::copy_n(bytes.begin(), count, room_.begin());
    room_ = room_.subspan(count);
    length_ += count;
    return count;
  }

  // A second view of the same memory, with a read position of its own.
  virtual CountedPtr<BufferContainer> Clone() const { return MakeCounted<BufferContainer>(*this); }

 private:
  const uint8_t* base_;
  size_t length_ = 0;
  size_t read_ = 0;
  Bytes room_;
};

}  // namespace kelto
