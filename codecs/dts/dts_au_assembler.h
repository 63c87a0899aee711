// Cuts a DTS or DTS-HD elementary stream into access units of one frame each: the core frame with
// the extension substreams that follow it.
#pragma once

#include <cstdint>

#include "codecs/dts/dts_frame_info.h"
#include "stream/audio_au_assembler.h"

namespace kelto {

using DTSAU = ParsedAU<DTSFrameInfo>;

// A frame's length is known only once the word after its last extension substream has been seen,
// so a frame is cut when that word is there or the data ends. The stream's format is the
// extension's rate and length where it has them, and always the core's layout.
class DTSAUAssembler final : public AudioAUAssembler {
 public:
  // `keep_extension_channels`: announce the XCh channels as part of the layout.
  explicit DTSAUAssembler(bool keep_extension_channels);

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override;
  size_t FindSync(ConstBytes bytes) override;
  CountedPtr<AUBase> CreateAU(AUBase au) override;

 private:
  static constexpr size_t kAUSize = 16384;

  const bool keep_extension_channels_;
  DTSFrameInfo parsed_{};  // the frame parsed last, as its AU is to carry it
};

}  // namespace kelto
