/*
 * Fits the virtual speaker renderer to an input and an output format. The constructor allocates
 * the renderer's state and memory and requests a mode, width and rate from the channel counts and
 * sample rate; the first render applies them. Processing renders 16-bit output in place, while
 * wider output goes through a 16-bit chunk buffer and is scaled up. A failed allocation leaves the
 * state null, which turns every later call away.
 */
#include "codecs/ac3/virtual_speaker_stage.h"

#include <algorithm>
#include <new>

namespace kelto {

namespace {

struct ModeChoice {
  uint32_t mode;
  bool wide;
};

// The fewer the outputs, the more speakers are virtual; with room for real centre or surround
// speakers only the front pair is rendered, wide, and the rest passed on.
ModeChoice ChooseMode(uint32_t output_channels, uint32_t input_channels) {
  switch (output_channels) {
    case 2:
      return {5, false};
    case 3:
      return {4, false};
    case 4:
      return {3, true};
    case 5:
    case 6:
      return {2, true};
    default:
      // Not a renderable layout: the renderer refuses the mode.
      return {input_channels, false};
  }
}

// Any rate other than 32 and 44.1 kHz uses the 48 kHz set.
uint32_t RateIndex(uint32_t sample_rate) {
  switch (sample_rate) {
    case 32000:
      return 2;
    case 44100:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

VirtualSpeakerStage::VirtualSpeakerStage(const AudioFormatRecord& input,
                                         const AudioFormatRecord& output, bool wide)
    : input_(input), output_(output) {
  state_.reset(new (std::nothrow) VirtualSpeakerState);
  if (!state_) return;
  memory_.reset(new (std::nothrow) float[kVirtualSpeakerMaxDelay]);
  if (!memory_ || VirtualSpeakerInit(*state_, {memory_.get(), kVirtualSpeakerMaxDelay}) != 0) {
    state_.reset();
    return;
  }
  const ModeChoice choice = ChooseMode(output.channels, input.channels);
  // The caller can add width but not remove it: four or more outputs are wide even when `wide` is
  // false.
  VirtualSpeakerSetParam(*state_, VirtualSpeakerParam::kWide, (wide || choice.wide) ? 1 : 0);
  VirtualSpeakerSetParam(*state_, VirtualSpeakerParam::kSpeakerMode, choice.mode);
  VirtualSpeakerSetParam(*state_, VirtualSpeakerParam::kRateIndex, RateIndex(input.sampleRate));
}

VirtualSpeakerStage::~VirtualSpeakerStage() = default;

bool VirtualSpeakerStage::CanRender() const {
  const uint32_t bits = output_.bitsPerSample;
  return state_ != nullptr && input_.bitsPerSample == 16 && input_.channels > 0 &&
         output_.channels >= kVirtualSpeakerMinOutputs &&
         output_.channels <= kVirtualSpeakerMaxOutputs &&
         (bits == 16 || bits == 20 || bits == 24 || bits == 32);
}

std::optional<size_t> VirtualSpeakerStage::Process(ConstBytes input, Bytes output) {
  if (!CanRender()) return std::nullopt;
  const size_t frames = input.size() / input_.FrameBytes();
  const size_t out_frame = output_.FrameBytes();
  if (output.size() / out_frame < frames) return std::nullopt;
  if (output_.bitsPerSample == 16) {
    // Can still fail after CanRender: two outputs choose mode 5, which reads input channel 5 and
    // so needs six input channels.
    if (!VirtualSpeakerProcess(*state_, input, output, frames, input_.channels, output_.channels))
      return std::nullopt;
    return out_frame * frames;
  }
  const size_t width = BytesPerSample(output_.bitsPerSample);
  const size_t samples_per_frame = output_.channels;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(kChunkFrames, frames - done);
    // Filter histories and write position persist in the state, so chunk borders leave no seam.
    if (!VirtualSpeakerProcess(*state_, input.subspan(done * input_.FrameBytes()), chunk_, n,
                               input_.channels, output_.channels))
      return std::nullopt;
    uint8_t* out = output.data() + done * out_frame;
    for (size_t i = 0; i < n * samples_per_frame; ++i, out += width) {
      const int32_t sample = Load<int16_t>(chunk_.data() + 2 * i);
      // Moves the sample to the top of the wider word: times 256 for three bytes, 65536 for four,
      // where -32768 becomes -2^31 and just fits.
      const int32_t widened = sample * (int32_t{1} << (8 * width - 16));
      if (width == 3) {
        StoreSample<3>(out, widened);
      } else {
        StoreSample<4>(out, widened);
      }
    }
    done += n;
  }
  return out_frame * frames;
}

}  // namespace kelto
