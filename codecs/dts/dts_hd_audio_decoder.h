// Decodes DTS and DTS-HD frames into interleaved PCM of the requested layout, rate and width.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/libav/dts_decoder_library.h"
#include "stream/audio_au_dec.h"

namespace kelto {

class DTSHDAudioDecoder final : public AudioAUDec {
 public:
  DTSHDAudioDecoder();
  ~DTSHDAudioDecoder() override;

  bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;
  void Flush() override;
  void Reset() override;
  // The decoder delivers the stream's own rate: another rate is for the remix stage.
  bool NegotiateOutputFormat(const AudioFormatRecord& in, const AudioFormatRecord& requested,
                             AudioFormatRecord& out) override;

  // The fast interleaver chosen last, -1 for the copier chain.
  int CachedInterleaver() const { return cached_interleaver_; }

 private:
  void Configure(int32_t frame_amode);
  size_t WriteOutput(uint32_t frames, uint8_t* out, size_t capacity);

  std::unique_ptr<DtsDecoderLibrary> library_;
  uint32_t frames_decoded_ = 0;
  uint32_t configured_channels_ = 0, configured_rate_ = 0, configured_bits_ = 0;
  uint32_t configured_mask_ = 0;
  uint32_t library_mask_ = 0;
  int cached_score_ = -1;
  int cached_interleaver_ = -1;
};

}  // namespace kelto
