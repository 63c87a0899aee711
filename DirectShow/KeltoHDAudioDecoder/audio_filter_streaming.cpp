// The streaming path: every input payload becomes a packet for the assembler, and every access
// unit it hands out is decoded straight into one output buffer and delivered. It runs on the
// upstream filter's thread, under the receive lock only.
#include <algorithm>
#include <cstring>
#include <new>

#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/KeltoHDAudioDecoder/audio_filter.h"
#include "DirectShow/KeltoHDAudioDecoder/input_packet.h"
#include "DirectShow/KeltoHDAudioDecoder/input_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/output_pin.h"
#include "DirectShow/KeltoHDAudioDecoder/output_stages.h"
#include "platform/media_subtypes.h"
#include "support/channel_mask.h"

namespace kelto {

void AudioFilter::NoteFirstTimeStamp(const AM_SAMPLE2_PROPERTIES& properties) {
  if (first_time_stamp_valid_ || !(properties.dwSampleFlags & AM_SAMPLE_TIMEVALID)) return;
  first_time_stamp_ = properties.tStart;
  first_time_stamp_valid_ = true;
}

HRESULT AudioFilter::ProcessInput(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& properties,
                                  ConstBytes payload) {
  CAutoLock hold(&receive_lock_);
  const HRESULT streaming = input_pin_->CheckStreaming();
  NoteFirstTimeStamp(properties);
  if (streaming != S_OK) return streaming;
  if (!output_pin_->IsConnected()) return S_OK;

  CountedPtr<StreamingBuffer> packet;
  try {
    packet = MakeInputPacket(sample, properties, payload, input_pin_->IsReadOnly());
  } catch (const std::bad_alloc&) {
    return S_OK;  // the payload is lost, and streaming goes on
  }

  if (packet->discontinuity && HasChain()) HandleDiscontinuity();
  if (packet->mediaTypeChanged || !HasChain()) {
    const HRESULT result = HandleMediaTypeChange(packet);
    if (FAILED(result)) return result;
  }
  if (!packet->GetData().empty() || packet->mediaTypeChanged) assembler_->Deliver(packet);
  return DrainAccessUnits();
}

// Upstream may reuse its buffer once Receive returns: what the assembler still holds of it is
// copied now.
void AudioFilter::FinishSample() {
  CAutoLock hold(&receive_lock_);
  if (assembler_) assembler_->ReleasePackets();
}

// The assembler keeps the last AU back until it sees what follows; before a break nothing more
// follows, so it is told the stream ends there and hands out everything it can.
void AudioFilter::DrainBeforeBreak() {
  assembler_->SetProperty(AsmProp_EndOfStream, 1);
  DrainAccessUnits();
  if (assembler_) assembler_->SetProperty(AsmProp_EndOfStream, 0);
}

// What was complete before the break is still played.
void AudioFilter::HandleDiscontinuity() {
  DrainBeforeBreak();
  if (!HasChain()) return;
  assembler_->Flush(0);
  decoder_->Reset();
  if (redetect_on_flush_) detected_.reset();
}

// A new subtype needs another chain; the same subtype only another look at the format. A packet
// that carries no type while no chain exists builds one from the connection's type, which is
// read again, since a refused type may have made the pin forget its stream.
HRESULT AudioFilter::HandleMediaTypeChange(const CountedPtr<StreamingBuffer>& packet) {
  const CountedPtr<MediaProperties>& props = packet->GetMediaProps();
  if (!props && HasChain()) return S_OK;  // the sample said its type changed, but not to what
  const AM_MEDIA_TYPE& type = props ? props->GetMediaType() : input_pin_->CurrentMediaType();

  if (HasChain()) DrainBeforeBreak();
  const bool rebuild = type.subtype != input_pin_->Format().subtype || !HasChain();
  try {
    const CMediaType changed(type);
    input_pin_->SetMediaType(&changed);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (rebuild) {
    if (FAILED(BuildDecoderChain(input_pin_->Format().subtype))) {
      DeleteDecoderChain();
      return E_FAIL;
    }
    return S_OK;
  }
  const InputFormat& input = input_pin_->Format();
  assembler_->Restart(0);
  assembler_->SetProperty(AsmProp_SampleRate, input.sampleRate);
  assembler_->SetProperty(AsmProp_BitsPerSample, input.bitsPerSample);
  assembler_->SetProperty(AsmProp_Channels, input.channels);
  detected_.reset();
  return S_OK;
}

HRESULT AudioFilter::DrainAccessUnits() {
  HRESULT result = S_OK;
  for (;;) {
    result = input_pin_->CheckStreaming();
    if (result != S_OK || !HasChain()) return result;
    CountedPtr<AUBase> au = assembler_->GetNextAU();
    if (!au) return result;
    if (au->Format().channels) detected_ = au->Format();
    if (au->discontinuity) pending_discontinuity_ = true;
    ConfigureOutput(*au);
    decoder_->SetProperty(DecProp_VCDChannel, settings.VCDChannel);

    // What ends before the stream's start is not played.
    const REFERENCE_TIME end = AddTimes(au->start, au->Duration());
    if (!au->GetData().empty() && end >= 0) result = DeliverOutput(*au, au->start, end);
    if (result != S_OK) return result;
  }
}

bool AudioFilter::ConfigureOutput(const AUBase& au) {
  if (!au.mediaTypeChanged && !output_change_due_ && !OutputFormatChanged()) return false;

  const bool pass_through = IsSPDIFPassThrough();
  const uint32_t channels = ChooseOutputChannels();
  const uint32_t rate = ChooseOutputSampleRate();
  const uint32_t mask = pass_through ? kLayoutStereo : ChooseOutputChannelMask(channels);
  const uint32_t block =
      pass_through ? output_pin_->Negotiated().samplesPerBuffer : LongestBlockFrames(rate);
  const HRESULT result = output_pin_->PrepareOutputFormat(
      rate, channels, ChooseOutputBitsPerSample(), block, mask, output_subtype_);
  // A change that downstream's buffers held up is made at a later AU; until then the stages
  // carry the stream to the output as it stands.
  output_change_due_ = result == kOutputChangeDeferred;

  // The stages are set up against what the output now has, whether or not it changed.
  const AudioFormatRecord out = output_pin_->Current().format;
  const AudioFormatRecord& source = au.Format();
  const AudioFormatRecord target{out.channels, out.sampleRate, out.bitsPerSample,
                                 source.samplesPerBlock, out.channelMask};
  RebuildPostProcessors(source, target);

  if (FAILED(result) && !output_change_due_) {
    format_failure_mute_ = true;
    return false;
  }
  // A change that no sample has carried yet stays due, even when this one leaves the type as is.
  pending_type_change_ = pending_type_change_ || result == S_OK;
  pending_discontinuity_ = true;
  format_failure_mute_ = false;
  decoder_->Reset();
  PushDecoderProperties();
  return true;
}

void AudioFilter::RebuildPostProcessors(const AudioFormatRecord& source,
                                        const AudioFormatRecord& target) {
  output_unreachable_ = false;
  if (IsSPDIFPassThrough()) {
    decoder_->ClearPostProcessors();
    decoder_output_format_ = target;
    return;
  }
  const bool headphone_effect =
      settings.OutputSetting == kOutputHeadphones && settings.HeadphoneMode == kHeadphoneEffect;
  output_unreachable_ =
      !ArrangeOutputStages(*decoder_, {source, target, headphone_effect}, decoder_output_format_);
}

template <class Decode>
HRESULT AudioFilter::DeliverDecoded(Decode&& decode, REFERENCE_TIME start, REFERENCE_TIME stop) {
  ComPtr<IMediaSample> sample;
  if (FAILED(output_pin_->GetDeliveryBuffer(sample.Receive(), nullptr, nullptr, 0)) || !sample) {
    return S_OK;  // the AU is lost, and streaming goes on
  }
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || !buffer) return S_OK;
  const uint32_t capacity = static_cast<uint32_t>(std::max<LONG>(sample->GetSize(), 0));

  // A decoder that fails leaves the buffer as it was: nothing of it is delivered.
  uint32_t length = capacity;
  if (output_unreachable_ || !decode(buffer, &length)) length = 0;
  length = std::min(length, capacity);
  if (format_failure_mute_ || settings.MuteOutput) std::memset(buffer, 0, length);

  OutputPinUseGuard use(output_pin_.get());
  if (!use.Held()) return use.Result();
  if (length == 0) return S_OK;

  sample->SetActualDataLength(static_cast<LONG>(length));
  sample->SetSyncPoint(TRUE);
  int64_t pending_start = 0, pending_length = 0;
  if (decoder_->TakePendingTimes(&pending_start, &pending_length)) {
    start = pending_start;
    stop = AddTimes(pending_start, pending_length);
  }
  sample->SetTime(&start, &stop);
  sample->SetMediaTime(&start, &stop);
  if (pending_type_change_) {
    CMediaType type(output_pin_->CurrentMediaType());
    sample->SetMediaType(&type);
  }
  sample->SetDiscontinuity(pending_discontinuity_);

  // Downstream has the new type only once it took a sample that carries it: one it turned away
  // (S_FALSE, as while it flushes) leaves the change due.
  const HRESULT result = output_pin_->Deliver(sample.Get());
  if (result == S_OK) pending_type_change_ = false;
  if (SUCCEEDED(result)) {
    pending_discontinuity_ = false;
    return result;
  }
  return result == VFW_E_WRONG_STATE ? result : S_OK;
}

HRESULT AudioFilter::DeliverOutput(AUBase& au, REFERENCE_TIME start, REFERENCE_TIME stop) {
  return DeliverDecoded(
      [&](uint8_t* buffer, uint32_t* length) {
        return decoder_->DecodeThroughChain(au, buffer, length);
      },
      start, stop);
}

// A decoder that holds output back (the AC-3 encoder of an E-AC-3 conversion keeps the last of
// the programme for its look-ahead) gives it up at the end, so that the whole programme plays.
// Its samples carry the decoder's pending times.
HRESULT AudioFilter::DeliverRemainder() {
  for (;;) {
    const HRESULT streaming = input_pin_->CheckStreaming();
    if (streaming != S_OK || !HasChain() || !decoder_->HoldsRemainder()) return streaming;
    bool held = false;
    const HRESULT result = DeliverDecoded(
        [&](uint8_t* buffer, uint32_t* length) {
          held = decoder_->DecodeRemainder(buffer, length);
          return held;
        },
        0, 0);
    if (!held || result != S_OK) return result;
  }
}

HRESULT AudioFilter::HandleEndOfStream() {
  {
    CAutoLock hold(&receive_lock_);
    if (assembler_) {
      // An assembler that holds a finished AU back until it sees the next one lets it go now.
      assembler_->SetProperty(AsmProp_EndOfStream, 1);
      if (DrainAccessUnits() == S_OK) DeliverRemainder();
      assembler_->SetProperty(AsmProp_EndOfStream, 0);
      assembler_->Flush(0);
    }
    if (decoder_) decoder_->Flush();
  }
  CAutoLock serial(&downstream_lock_);
  OutputPinUseGuard use(output_pin_.get());
  output_pin_->DeliverEndOfStream();
  return S_OK;
}

void AudioFilter::FlushChain() {
  if (assembler_) assembler_->Flush(0);
  if (decoder_) {
    decoder_->Flush();
    decoder_->Reset();
  }
  if (redetect_on_flush_) detected_.reset();
}

// Downstream lets go of its buffers first, so that a streaming thread blocked on them leaves the
// chain before it is flushed.
HRESULT AudioFilter::HandleBeginFlush() {
  if (IsStopped()) return S_OK;
  flushing_ = true;
  {
    CAutoLock serial(&downstream_lock_);
    OutputPinUseGuard use(output_pin_.get());
    output_pin_->DeliverBeginFlush();
  }
  CAutoLock hold(&receive_lock_);
  FlushChain();
  return S_OK;
}

HRESULT AudioFilter::HandleEndFlush() {
  {
    CAutoLock serial(&downstream_lock_);
    OutputPinUseGuard use(output_pin_.get());
    output_pin_->DeliverEndFlush();
  }
  CAutoLock hold(&receive_lock_);
  // A flush drops samples, not the output's type: a change that no sample carried stays due.
  pending_discontinuity_ = true;
  flushing_ = false;
  return S_OK;
}

// Downstream always hears a rate of 1: the filter plays what it is given at the rate it is given.
HRESULT AudioFilter::HandleNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double /*rate*/) {
  OutputPinUseGuard use(output_pin_.get());
  output_pin_->NewSegment(start, stop, 1.0);
  output_pin_->DeliverNewSegment(start, stop, 1.0);
  return S_OK;
}

HRESULT AudioFilter::HandleInputConnected(IPin* /*receive_pin*/, const CMediaType* type) {
  if (settings.OutputSetting == kOutputHeadphones && settings.HeadphoneMode == kHeadphoneExternal &&
      !output_pin_->EnableDolbyHeadphone()) {
    settings.OutputSetting = settings.UseSystemOutputSettings
                                 ? SpeakerConfigToOutputSetting(SystemSpeakerConfig)
                                 : kOutput5_1;
  }
  output_pin_->SetMaxChannels(IsMpegAudioSubtype(type->subtype) ? 2 : 8);
  if (output_pin_->IsConnected()) ReconnectPin(output_pin_.get(), nullptr);
  return S_OK;
}

HRESULT AudioFilter::HandleInputDisconnected() {
  CAutoLock hold(&receive_lock_);
  DeleteDecoderChain();
  return S_OK;
}

}  // namespace kelto
