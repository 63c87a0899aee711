// Cuts a TrueHD or MLP elementary stream into access units. A stream is found, and found again
// after damage, only at an access unit that carries a major sync; from there each access unit's
// length field leads to the next.
#pragma once

#include "codecs/truehd/thd_header.h"
#include "stream/audio_au_assembler.h"

namespace kelto {

class DolbyTHDAUAssembler final : public AudioAUAssembler {
 public:
  DolbyTHDAUAssembler();

  void Flush(int64_t time) override;

  // The record of the last header parsed.
  const ThdHeaderInfo& HeaderInfo() const { return info_; }

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override;
  size_t FindSync(ConstBytes bytes) override;

 private:
  ThdHeaderInfo info_;
};

}  // namespace kelto
