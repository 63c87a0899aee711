// Turns E-AC-3 frames into AC-3 frames for S/PDIF receivers, which know only AC-3.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/libav/ac3_converter_library.h"
#include "support/bytes.h"

namespace kelto {

// The AC-3 layout that a converter makes, from an E-AC-3 frame's header (ATSC A/52 Annex E).
struct Ac3Layout {
  uint32_t sampleRate;
  uint8_t acmod;
  bool lfe;
};

class EAC3ToAC3Converter {
 public:
  // The layout is the stream's first frame's, and stays: later frames are fitted to it.
  static std::unique_ptr<EAC3ToAC3Converter> Create(const Ac3Layout& first_frame);

  // One E-AC-3 frame in; `*out_bytes` is the AC-3 frame made (stream byte order), 0 while blocks
  // are gathered. False for a frame that cannot be converted; the converter stays usable.
  bool Convert(ConstBytes frame, Bytes out, uint32_t* out_bytes);
  // At the end of the stream, one AC-3 frame of what is still held (gathered blocks, and the
  // encoder's look-ahead), 0 bytes once nothing is; false when it cannot be made.
  bool Finish(Bytes out, uint32_t* out_bytes);

 private:
  explicit EAC3ToAC3Converter(std::unique_ptr<Ac3ConverterLibrary> library)
      : library_(std::move(library)) {}

  std::unique_ptr<Ac3ConverterLibrary> library_;
};

}  // namespace kelto
