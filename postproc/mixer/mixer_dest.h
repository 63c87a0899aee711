#pragma once

#include <cstdint>

#include "support/bytes.h"

namespace kelto {

// The receiver of the mixer's output.
class MixerDest {
 public:
  // One mixed block covering the times [start, stop), in one or two pieces (`second` empty when
  // there is one).
  virtual void Write(ConstBytes first, ConstBytes second, int64_t start, int64_t stop) = 0;

 protected:
  ~MixerDest() = default;
};

}  // namespace kelto
