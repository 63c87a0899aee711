// The output rules over the filter's present state, as the output pin and the streaming path ask
// for them.
#include "DirectShow/KeltoHDAudioDecoder/audio_filter.h"
#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/input_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/output_formats.h"
#include "DirectShow/KeltoHDAudioDecoder/output_pin.h"

namespace kelto {

// A detected format counts only while an assembler exists; without one the rules get no detected
// format.
OutputRuleInputs AudioFilter::RuleInputs() const {
  return {settings, input_pin_->Format(), assembler_ ? detected_ : std::nullopt, channel_cap_};
}

// Needs no chain, only the settings and the input's stream type, so BuildDecoderChain can ask
// before it creates one. The kelto qualifier reaches the free function, which this member's name
// would otherwise hide.
bool AudioFilter::IsSPDIFPassThrough() const {
  return kelto::IsSPDIFPassThrough(settings, input_pin_->Format().streamType);
}

uint32_t AudioFilter::CapChannels(uint32_t channels) const {
  return kelto::CapChannels(settings, channels);
}

uint32_t AudioFilter::ChooseOutputSampleRate() const {
  return kelto::ChooseOutputSampleRate(RuleInputs());
}

uint32_t AudioFilter::ChooseOutputBitsPerSample() const {
  return kelto::ChooseOutputBitsPerSample(RuleInputs());
}

uint32_t AudioFilter::ChooseOutputChannels() const {
  return kelto::ChooseOutputChannels(RuleInputs());
}

// The caller passes the channel count it has already chosen, so that mask and count agree.
// ConfigureOutput does not ask in pass-through, where it uses the stereo mask.
uint32_t AudioFilter::ChooseOutputChannelMask(uint32_t channels) const {
  return kelto::ChooseOutputChannelMask(RuleInputs(), channels);
}

uint32_t AudioFilter::SamplesPerFrame() const {
  // A detected block length of 0 counts as unknown and falls through to the stream type's default.
  if (assembler_ && detected_ && detected_->samplesPerBlock) return detected_->samplesPerBlock;
  const InputFormat& input = input_pin_->Format();
  return DefaultSamplesPerFrame(input.streamType, input.sampleRate);
}

uint32_t AudioFilter::LongestBlockFrames(uint32_t output_rate) const {
  // The block length is in source frames, so the source rate is needed to convert it: 1536 frames
  // at 48000 Hz last 32 ms, which is 3072 frames at 96000 Hz.
  const uint32_t source_rate =
      assembler_ && detected_ ? detected_->sampleRate : input_pin_->Format().sampleRate;
  return OutputBlockFrames(SamplesPerFrame(), source_rate, output_rate);
}

// Call only with a chain in place, as the decoder is used unchecked. ConfigureOutput asks at each
// AU that has no other cause for a change.
bool AudioFilter::OutputFormatChanged() const {
  const AudioFormatRecord chain{decoder_->OutputChannels(), decoder_->OutputSampleRate(),
                                decoder_->OutputBitsPerSample(), 0, decoder_->OutputChannelMask()};
  return kelto::OutputFormatChanged(settings, input_pin_->Format().streamType,
                                    output_pin_->Current(), chain);
}

}  // namespace kelto
