// Decoded PCM cut into blocks of a fixed number of sample frames, for an output that wants them so.
#pragma once

#include <cstdint>

#include "stream/audio_au_assembler.h"

namespace kelto {

class PCMAUAssembler : public AudioAUAssembler {
 public:
  PCMAUAssembler(uint32_t samples_per_au, uint32_t sample_rate, uint32_t channels,
                 uint32_t bits_per_sample);

 protected:
  FrameHeader ParseHeader(ConstBytes bytes, bool data_ends) override;
  size_t FindSync(ConstBytes) override { return 0; }
  Scan ScanForFrame(ConstBytes bytes, bool data_ends) override;
  bool DetectFormat() override;

  // A block that begins some way into a time-stamped packet starts as far after the stamp as its
  // bytes take to play.
  int64_t StartFromTimeStamp(int64_t time_stamp) const override;

 private:
  const AudioFormatRecord block_format_;
};

}  // namespace kelto
