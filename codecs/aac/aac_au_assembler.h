// Cuts an ADTS stream into its frames.
#pragma once

#include "stream/audio_au_assembler.h"

namespace kelto {

// What the assembler makes of the bytes at the start of `bytes`, as AudioAUAssembler asks.
FrameHeader ParseAacHeader(ConstBytes bytes);

// Where the first ADTS sync word begins, counting a lone 0xFF at the end; the size of `bytes`
// when there is none.
size_t FindAdtsSync(ConstBytes bytes);

class AACAUAssembler final : public AudioAUAssembler {
 public:
  AACAUAssembler();

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override;
  size_t FindSync(ConstBytes bytes) override { return FindAdtsSync(bytes); }
};

}  // namespace kelto
