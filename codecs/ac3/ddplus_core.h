// Decodes AC-3 and E-AC-3 frames into interleaved PCM of the requested layout and width.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/ac3/ac3_frame_info.h"
#include "codecs/ac3/matrix_surround_decoder.h"
#include "codecs/ac3/virtual_speaker_stage.h"
#include "codecs/libav/ac3_decoder_library.h"
#include "stream/audio_au_dec.h"

namespace kelto {

class DDPlusCore final : public AudioAUDec {
 public:
  static constexpr uint32_t kOutputSlots = 8;

  // `gain` scales the output linearly.
  explicit DDPlusCore(double gain);
  ~DDPlusCore() override;

  bool Decode(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t* out_length,
              AUBase* au) override;
  void SetProperty(uint32_t id, uint32_t value) override;
  bool NegotiateOutputFormat(const AudioFormatRecord& in, const AudioFormatRecord& requested,
                             AudioFormatRecord& out) override;
  void Reset() override;
  void Flush() override;

  // The A/52 audio coding mode that the library is to deliver for a speaker mask.
  static uint32_t OutputMode(uint32_t mask);

  // One output channel's samples: the library's own single-precision ones where the channel is
  // one decoded channel as it stands, else a buffer of doubles.
  struct ChannelSamples {
    const double* wide = nullptr;
    const float* narrow = nullptr;
  };
  using ChannelTable = std::array<ChannelSamples, kOutputSlots>;

  // Writes `samples` frames of the table's channels as PCM of `bits`; the bytes written, or none
  // for a width that is not 16, 20 or 24 bits or a channel without samples.
  static std::optional<size_t> ConvertToPCM(const ChannelTable& table, uint32_t channels,
                                            uint32_t samples, uint32_t bits, double gain,
                                            uint8_t* out);
  static std::optional<size_t> ConvertToPCM(const std::array<const double*, kOutputSlots>& table,
                                            uint32_t channels, uint32_t samples, uint32_t bits,
                                            double gain, uint8_t* out);

 private:
  void BuildOutputTable();
  double* Buffer(uint32_t k) {
    return &channel_memory_[size_t{k} * Ac3DecoderLibrary::kMaxSamples];
  }
  void RouteMatrixSurround(uint32_t acmod, uint32_t samples, uint32_t sample_rate);
  ChannelTable ConversionTable(uint32_t channels) const;
  bool DecodeFrame(ConstBytes bytes, const AC3FrameInfo& info, uint8_t* out, uint32_t* out_length);
  bool DecodeThroughVirtualSpeakers(ConstBytes bytes, const AC3FrameInfo& info, uint8_t* out,
                                    uint32_t* out_length);

  std::unique_ptr<Ac3DecoderLibrary> library_;
  std::vector<double> channel_memory_;  // kOutputSlots buffers of a frame's samples
  std::vector<uint8_t> swapped_;        // a frame turned into stream byte order
  std::vector<double> silence_;         // for a speaker that no channel feeds
  std::array<const double*, kOutputSlots> output_table_{};
  MatrixSurroundDecoder matrix_;
  std::unique_ptr<VirtualSpeakerStage> virtual_speakers_;
  std::vector<uint8_t> virtual_input_;  // a frame of 5.1 16-bit PCM for the virtual speakers
  bool extract_back_surround_ = false;
  bool stereo_surround_ = false;
  bool upmix_ = false;
  uint32_t virtual_speaker_mode_ = 0;
  const double gain_;
};

}  // namespace kelto
