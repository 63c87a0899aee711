// Cuts an ADTS stream into its frames.
#pragma once

#include "codecs/aac/adts_header.h"
#include "stream/audio_au_assembler.h"

namespace kelto {

// What the assembler makes of the bytes at the start of `bytes`, as AudioAUAssembler asks. A frame
// of channel configuration 0 that carries no program configuration element of its own takes the
// speakers `program_mask` (none: not yet known). `info` receives the header.
FrameHeader ParseAacHeader(ConstBytes bytes, uint32_t program_mask, AdtsHeaderInfo* info);

// Where the first ADTS sync word begins, counting a lone 0xFF at the end; the size of `bytes`
// when there is none.
size_t FindAdtsSync(ConstBytes bytes);

// An encoder may send the program configuration only now and then, in the first frame alone for
// one: the frames between take the layout of the last one framed.
class AACAUAssembler final : public AudioAUAssembler {
 public:
  AACAUAssembler();

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override;
  size_t FindSync(ConstBytes bytes) override { return FindAdtsSync(bytes); }
  CountedPtr<AUBase> CreateAU(AUBase au) override;

 private:
  uint32_t ProgramMask() const { return framed_mask_ ? framed_mask_ : seen_mask_; }

  AdtsHeaderInfo parsed_{};   // of the header read last
  uint32_t seen_mask_ = 0;    // of the last program configuration read, before any is framed
  uint32_t framed_mask_ = 0;  // of the last program configuration in a frame made into an AU
};

}  // namespace kelto
