// Cuts MPEG-1, MPEG-2 and MPEG-2.5 audio elementary streams into frames.
#pragma once

#include "stream/audio_au_assembler.h"

namespace kelto {

// What the assembler makes of the bytes at the start of `bytes`, as AudioAUAssembler asks.
FrameHeader ParseMpaHeader(ConstBytes bytes, bool data_ends);

// Where the first MPEG audio sync word begins, counting a lone 0xFF at the end; the size of `bytes`
// when there is none.
size_t FindMpaSync(ConstBytes bytes);

class MPAAUAssembler final : public AudioAUAssembler {
 public:
  MPAAUAssembler();

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override;
  size_t FindSync(ConstBytes bytes) override;
};

}  // namespace kelto
