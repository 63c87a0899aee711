// Building the decoder chain for the input's stream type, and what the decoder is told.
#include <evcode.h>

#include <algorithm>

#include "DirectShow/KeltoHDAudioDecoder/audio_filter.h"
#include "DirectShow/KeltoHDAudioDecoder/decoder_chains.h"
#include "DirectShow/KeltoHDAudioDecoder/input_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/output_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/output_stages.h"
#include "platform/media_subtypes.h"
#include "stream/lpcm_audio_decoder.h"

namespace kelto {

// A DVD navigator flushes at every jump, which may land in another stream: the format is found
// again after each flush.
HRESULT AudioFilter::BuildDecoderChain(const GUID& subtype) {
  // Callers hold the receive lock. The old chain goes first, so a failed build leaves none, and
  // the next packet tries to build again.
  DeleteDecoderChain();
  const InputFormat& input = input_pin_->Format();
  input_pin_->SetCompressed(true);
  output_subtype_ = MEDIASUBTYPE_PCM;

  DecoderChain chain = CreateDecoderChain({settings, input, IsSPDIFPassThrough()});
  if (!chain.Complete()) {
    NotifyEvent(EC_ERRORABORT, VFW_E_UNSUPPORTED_AUDIO, 0);
    return VFW_E_UNSUPPORTED_AUDIO;
  }
  input_pin_->SetCompressed(chain.compressed);
  if (chain.spdifOutput) output_subtype_ = kSubtypeSpdif;
  redetect_on_flush_ = chain.redetectAlways || input.packaging == InputPackaging::kDvdPack;
  assembler_ = std::move(chain.assembler);
  decoder_ = std::move(chain.decoder);
  detected_.reset();

  assembler_->SetProperty(AsmProp_RedetectOnFlush, redetect_on_flush_);
  // The tighter limit wins: a row cap of 2 against a subtype limit of 8 gives 2.
  channel_cap_ = std::min(chain.rowCap, SubtypeChannelLimit(subtype));
  output_pin_->SetMaxChannels(channel_cap_);
  // This must precede PushDecoderProperties, which hands the record to the decoder. The block
  // length carries over from the old record; the rest is the input type's.
  decoder_output_format_ = {input.channels, input.sampleRate, input.bitsPerSample,
                            decoder_output_format_.samplesPerBlock, input.channelMask};
  PushDecoderProperties();
  return S_OK;
}

// Harmless when there is no chain, as after a failed build. The detected format goes too, since it
// described the old assembler's AUs.
void AudioFilter::DeleteDecoderChain() {
  decoder_.reset();
  assembler_.reset();
  detected_.reset();
}

// Needs a decoder, which is not checked here. ConfigureOutput calls this again after a successful
// change, once it has reset the decoder.
void AudioFilter::PushDecoderProperties() {
  SetDecoderProperties(*decoder_, decoder_output_format_, settings, SamplesPerFrame());

  const InputFormat& input = input_pin_->Format();
  // LPCM decoders are told both ends of the conversion, and the output end is the pin's current
  // format, so they must be told again whenever that changes.
  if (input.streamType == StreamType::kDvdLpcm || input.streamType == StreamType::kBdLpcm) {
    const AudioFormatRecord out = output_pin_->Current().format;
    const LPCMFormat lpcm{input.bitsPerSample, input.channels, input.sampleRate,
                          out.bitsPerSample,   out.channels,   out.sampleRate};
    decoder_->Init(&lpcm, 0);
  }
}

}  // namespace kelto
