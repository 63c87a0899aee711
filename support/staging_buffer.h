// A frame gathered as byte-reversed 32-bit words, for a bit reader that takes whole native words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/bytes.h"

namespace kelto {

class StagingBuffer {
 public:
  static constexpr size_t kAlignment = 32;

  // Room for `capacity` bytes at a 32-byte boundary; the positions are not touched.
  void Allocate(size_t capacity);
  void Free();

  void Reset() { write_position_ = 0; }

  // Appends as much of `source` as fits, each completed word reversed; gives the count appended.
  size_t AppendReversed(ConstBytes source);

  // Zero bytes up to the next multiple of 8, so that the last word is complete and reversed.
  void PadTo8();

  const uint8_t* Data() const { return data_; }
  size_t Capacity() const { return capacity_; }
  size_t WritePosition() const { return write_position_; }

 private:
  std::unique_ptr<uint8_t[]> block_;
  uint8_t* data_ = nullptr;
  size_t write_position_ = 0;
  size_t capacity_ = 0;
};

}  // namespace kelto
