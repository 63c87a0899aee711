// The E-AC-3 to AC-3 converter library: E-AC-3 frames in, complete AC-3 frames out, once enough
// blocks have been gathered for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/bytes.h"

namespace kelto {

class Ac3ConverterLibrary {
 public:
  // The AC-3 layout to make, as an A/52 audio coding mode, with or without the LFE channel.
  static std::unique_ptr<Ac3ConverterLibrary> Create(uint32_t sample_rate, uint32_t acmod,
                                                     bool lfe);
  ~Ac3ConverterLibrary();

  // Converts one E-AC-3 frame in either byte order. `*written` is the length of the AC-3 frame
  // made into `out` (stream byte order), or 0 while blocks are gathered. False for a frame that
  // cannot be converted, or an AC-3 frame that would not fit.
  bool Convert(ConstBytes frame, Bytes out, size_t* written);

  // At the end of the stream, encodes what is still held: the blocks gathered, padded with
  // silence, and the samples the encoder keeps back for its look-ahead. `*written` is one AC-3
  // frame, 0 once nothing is held; called until then. False when encoding fails.
  bool Finish(Bytes out, size_t* written);

 private:
  struct State;
  explicit Ac3ConverterLibrary(std::unique_ptr<State> state);
  bool EncodeGathered(Bytes out, size_t* written);

  std::unique_ptr<State> state_;
};

}  // namespace kelto
