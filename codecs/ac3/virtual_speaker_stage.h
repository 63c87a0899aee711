// The virtual speaker stage of the AC-3 decoder: one renderer with its working memory, for one
// pair of formats.
//
// The decoder, with its virtual-speaker setting on, decodes each frame as 5.1 16-bit PCM (left,
// right, centre, LFE, left surround, right surround) into a buffer of its own, then calls
//
//   stage.Process(that buffer, its output) → the bytes written,
//
// for example, made at the first frame that needs it and kept until the decoder is reset:
//
//   stage = std::make_unique<VirtualSpeakerStage>(
//       AudioFormatRecord{6, rate, 16, samples_per_frame, kLayout5_1},
//       AudioFormatRecord{channels, rate, bits, samples_per_frame, mask}, mode == 2 /* wide */);
//   if (!stage->CanRender()) …;  // 1, 7 or 8 channels
//   const std::optional<size_t> bytes = stage->Process(pcm_5_1, out);
//
// which renders every whole frame of the input into the output format's channels, at its sample
// width (16 bits; 20 and 24 bits in three bytes, 32 in four, the 16-bit result in the top bits).
// The stage chooses the speaker mode from the output's channel count: 2 outputs render all five
// speakers, 3 all but one surround, 4 the front three (wide), 5 or 6 the front pair (wide); the
// channels beyond the rendered pair carry input channels at half level. Outputs of fewer than 2
// or more than 6 channels are not rendered (CanRender is false): for 7 or 8 channels an owner may
// make the stage for 6 and leave the rest silent. The room and the filters run on across calls;
// a new stage starts from silence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "codecs/ac3/virtual_speaker_renderer.h"
#include "support/audio_format.h"
#include "support/bytes.h"

namespace kelto {

class VirtualSpeakerStage {
 public:
  // `input` is 6 channels of 16 bits; `output` names the channel count (the rate index comes from
  // the input's rate: 32000 and 44100 Hz have their own sets, every other rate uses 48 kHz's).
  // `wide` asks for the wide sets in the two-channel modes as well.
  VirtualSpeakerStage(const AudioFormatRecord& input, const AudioFormatRecord& output, bool wide);
  VirtualSpeakerStage(const VirtualSpeakerStage&) = delete;
  VirtualSpeakerStage& operator=(const VirtualSpeakerStage&) = delete;
  ~VirtualSpeakerStage();

  // False when the working memory could not be had, the input is not 16 bits, or the output is
  // not 2 to 6 channels of a width above.
  bool CanRender() const;

  // Renders the whole frames of `input` into `output`; gives the bytes written (output frame
  // bytes × frames), or nothing, writing nothing, when the stage cannot render or `output` cannot
  // hold them.
  std::optional<size_t> Process(ConstBytes input, Bytes output);

  const AudioFormatRecord& InputFormat() const { return input_; }
  const AudioFormatRecord& OutputFormat() const { return output_; }

 private:
  const AudioFormatRecord input_;
  const AudioFormatRecord output_;
  std::unique_ptr<VirtualSpeakerState> state_;
  std::unique_ptr<float[]> memory_;
  // A wider output is rendered at 16 bits a chunk at a time, then widened.
  static constexpr size_t kChunkFrames = 256;
  std::array<uint8_t, kChunkFrames * kVirtualSpeakerMaxOutputs * 2> chunk_{};
};

}  // namespace kelto
