// The decoder of TrueHD and MLP access units: picks the presentation that fits the requested
// channel count, runs the lossless core on it, and reports the PCM written.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/truehd/thd_core.h"
#include "stream/audio_au_dec.h"

namespace kelto {

// The creation modes used: each decodes one presentation with its checks, DRC off.
enum ThdDecoderMode : uint32_t {
  kThdModeTwoChannel = kThdTwoChannel | kThdVerifyChecksums | kThdNoDrc,    // 25
  kThdModeSixChannel = kThdMultichannel | kThdVerifyChecksums | kThdNoDrc,  // 26
  kThdModeEightChannel =
      kThdMultichannel | kThdEightChannel | kThdVerifyChecksums | kThdNoDrc,  // 30
};

class DolbyTHDDecoder final : public AudioAUDec {
 public:
  DolbyTHDDecoder();
  ~DolbyTHDDecoder() override;

  void Reset() override;
  void Flush() override;
  bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;
  void SetProperty(uint32_t id, uint32_t value) override;
  bool NegotiateOutputFormat(const AudioFormatRecord& in, const AudioFormatRecord& requested,
                             AudioFormatRecord& out) override;

  // For tests: what the current context was made with, and the context itself.
  bool HasContext() const { return context_ != nullptr; }
  uint32_t Mode() const { return mode_; }
  bool DownMixing() const { return downmix_; }
  const ThdCoreContext* Context() const { return context_.get(); }

 private:
  bool CreateContext(ConstBytes first_au);
  uint32_t DownMix(Bytes out, uint32_t frames) const;

  ThdCoreContextPtr context_;
  std::unique_ptr<ThdCoreConfig> config_;
  uint32_t mode_ = 0;
  // A stereo request on a stream that carries no two-channel presentation decodes the
  // multichannel one into `scratch_` and mixes it down.
  bool downmix_ = false;
  uint32_t sourceMask_ = 0;
  std::vector<int32_t> scratch_;
};

}  // namespace kelto
