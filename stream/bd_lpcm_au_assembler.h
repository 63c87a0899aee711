// Blu-ray LPCM: each frame begins with a header that gives its layout, rate and width, and its AU
// is that frame, header and all. A stream that does not begin with such headers is cut as plain
// LPCM in the layout of its media type.
#pragma once

#include <cstdint>
#include <optional>

#include "stream/bd_lpcm_header.h"
#include "stream/lpcm_au_assembler.h"

namespace kelto {

// An AU of one Blu-ray LPCM frame, with the header that begins it.
using BDLPCMAU = ParsedAU<BdLpcmHeader>;

class BDLPCMAUAssembler final : public LPCMAUAssembler {
 public:
  BDLPCMAUAssembler(uint32_t channels, uint32_t sample_rate, uint32_t bits_per_sample,
                    uint32_t channel_mask);

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override;
  size_t FindSync(ConstBytes bytes) override;
  Scan ScanForFrame(ConstBytes bytes, bool data_ends) override;
  bool DetectFormat() override;
  bool AcceptContinuation(const StreamingProps& packet) override;
  int64_t ComputeDuration() const override;
  CountedPtr<AUBase> CreateAU(AUBase au) override;

 private:
  enum class Framing { kUnknown, kHeaders, kPlain };

  // Decides whether headers frame the stream; a scan when that needs more bytes.
  std::optional<Scan> ChooseFraming(ConstBytes bytes, bool data_ends);

  Framing framing_ = Framing::kUnknown;
  BdLpcmHeader parsed_{};  // of the frame parsed last, as its AU is to carry it
};

}  // namespace kelto
