#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "support/bytes.h"

namespace kelto {

// Reads the fields of a frame header, most significant bit first. Asking for more bits than are
// left throws, and leaves the reader as it was.
class BitExtractor {
 public:
  class no_more_bits_error : public std::runtime_error {
   public:
    no_more_bits_error() : std::runtime_error("BitExtractor : insufficient data") {}
  };

  explicit BitExtractor(ConstBytes bytes) : bytes_(bytes) {}

  size_t Position() const { return position_; }
  size_t BitsLeft() const { return bytes_.size() * 8 - position_; }

  // At most 32 bits are read.
  uint32_t ReadValue(size_t bits) {
    bits = std::min<size_t>(bits, 32);
    const size_t start = position_;
    Skip(bits);
    uint64_t window = 0;
    for (size_t at = start / 8; at * 8 < position_; ++at) window = window << 8 | bytes_[at];
    const size_t unread = (8 - position_ % 8) % 8;
    return static_cast<uint32_t>((window >> unread) & ((uint64_t{1} << bits) - 1));
  }

  bool ReadFlag() { return ReadValue(1) != 0; }

  // Fills `destination` from its top bit downwards; a last partial byte ends in zeros.
  void ReadBits(size_t bits, uint8_t* destination) {
    Require(bits);
    for (; bits >= 8; bits -= 8) *destination++ = static_cast<uint8_t>(ReadValue(8));
    if (bits > 0) *destination = static_cast<uint8_t>(ReadValue(bits) << (8 - bits));
  }

  void Skip(size_t bits) {
    Require(bits);
    position_ += bits;
  }

 private:
  void Require(size_t bits) const {
    if (bits > BitsLeft()) throw no_more_bits_error();
  }

  ConstBytes bytes_;
  size_t position_ = 0;
};

}  // namespace kelto
