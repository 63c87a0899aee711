/*
 * Takes media samples from upstream, strips their packaging and passes the elementary bytes to the
 * owning filter. Type negotiation fills format_, and ProcessSample later reads the packaging and
 * substream header size from it to choose an unpacker. Connection, flush, segment and
 * end-of-stream events go on to the filter as well. Receive runs the base class first, because
 * ProcessSample works on the sample properties left in sample_props_.
 */
#include "DirectShow/KeltoHDAudioDecoder/input_pin.h"

#include <algorithm>
#include <span>
#include <vector>

#include "DirectShow/KeltoHDAudioDecoder/audio_filter.h"
#include "DirectShow/KeltoHDAudioDecoder/input_unpacking.h"

namespace kelto {
namespace {

// Of a sample split into several payloads, only the first carries its time stamp and
// discontinuity, and only the last its time discontinuity: the assembler applies that when the
// packet's last byte is consumed.
constexpr DWORD kFirstPayloadFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_DATADISCONTINUITY;
constexpr DWORD kLastPayloadFlags = AM_SAMPLE_TIMEDISCONTINUITY;

}  // namespace

InputPin::InputPin(AudioFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"Kelto audio input pin", filter, lock, result, L"Audio in"), owner_(filter) {}

HRESULT InputPin::CheckMediaType(const CMediaType* type) {
  const InputTypeCheck check = CheckInputMediaType(*type);
  switch (check.verdict) {
    case TypeVerdict::kAccept:
      // A rate of 0 means that the type does not tell it, so the earlier figure stays. Note that a
      // mere check already writes to format_, before SetMediaType is called.
      if (check.sampleRate) format_.sampleRate = check.sampleRate;
      if (check.avgBytesPerSec) format_.avgBytesPerSec = check.avgBytesPerSec;
      return S_OK;
    case TypeVerdict::kRefuseAndDisconnect:
      ForgetStream();
      return E_INVALIDARG;
    case TypeVerdict::kRefuse:
      break;
  }
  return E_INVALIDARG;
}

HRESULT InputPin::SetMediaType(const CMediaType* type) {
  // The base class goes first, so a type it refuses leaves format_ as it was.
  const HRESULT result = CBaseInputPin::SetMediaType(type);
  if (FAILED(result)) return result;
  RecordInputMediaType(*type, format_);
  return result;
}

HRESULT InputPin::CompleteConnect(IPin* receive_pin) {
  CBaseInputPin::CompleteConnect(receive_pin);
  return owner_->HandleInputConnected(receive_pin, &mt_);
}

HRESULT InputPin::BreakConnect() {
  CAutoLock hold(lock_);
  ForgetStream();
  return CBaseInputPin::BreakConnect();
}

void InputPin::ForgetStream() {
  ForgetInputConnection(format_);
  owner_->HandleInputDisconnected();
}

HRESULT STDMETHODCALLTYPE InputPin::EndOfStream() { return owner_->HandleEndOfStream(); }

HRESULT STDMETHODCALLTYPE InputPin::BeginFlush() {
  CAutoLock hold(lock_);
  CBaseInputPin::BeginFlush();
  return owner_->HandleBeginFlush();
}

HRESULT STDMETHODCALLTYPE InputPin::EndFlush() {
  CAutoLock hold(lock_);
  CBaseInputPin::EndFlush();
  return owner_->HandleEndFlush();
}

HRESULT STDMETHODCALLTYPE InputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                               double rate) {
  const HRESULT result = CBaseInputPin::NewSegment(start, stop, rate);
  if (FAILED(result)) return result;
  return owner_->HandleNewSegment(start, stop, rate);
}

HRESULT STDMETHODCALLTYPE InputPin::Receive(IMediaSample* sample) {
  const HRESULT result = CBaseInputPin::Receive(sample);
  // Compared with S_OK rather than tested with FAILED, so that an S_FALSE from the base class also
  // stops the sample here.
  if (result != S_OK) return result;
  if (!sample) return E_POINTER;
  if (!IsFilterActive()) return S_FALSE;
  return ProcessSample(sample);
}

bool InputPin::IsFilterActive() const {
  // The filter lock covers just this query and is released before the sample is processed.
  CAutoLock hold(owner_->FilterLock());
  return owner_->IsActive();
}

HRESULT InputPin::ProcessSample(IMediaSample* sample) {
  AM_SAMPLE2_PROPERTIES properties = sample_props_;
  if ((properties.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && properties.pMediaType) {
    // The bytes of this sample already belong to the new subtype, so the header size must change
    // before they are unpacked below.
    format_.substreamHeaderBytes = SubstreamHeaderBytes(properties.pMediaType->subtype);
  }
  // The sample's own length is the bound of everything read from it.
  const size_t length = properties.pbBuffer ? std::max<LONG>(properties.lActual, 0) : 0;
  const ConstBytes bytes(properties.pbBuffer, length);
  // The flags must equal this one value: an empty sample with further flags goes on to the filter
  // like any other.
  if (bytes.empty() && properties.dwSampleFlags == AM_SAMPLE_FLUSH_ON_PAUSE) {
    data_received_ = false;
    return S_OK;
  }
  data_received_ = true;

  // Only PES packets can give several payloads; the others give one, kept without a list.
  ConstBytes single;
  std::vector<ConstBytes> split;
  // The span refers to `single` itself, so what the switch assigns to it later is seen through the
  // span. It also views `split`, which therefore has to outlive the loop.
  std::span<const ConstBytes> payloads(&single, 1);
  switch (format_.packaging) {
    case InputPackaging::kPlain:
      single = bytes;
      break;
    case InputPackaging::kDvdPack:
      single = UnpackDvdPack(bytes, format_.substreamHeaderBytes);
      break;
    case InputPackaging::kPes:
      split = SplitPesPackets(bytes, format_.substreamHeaderBytes);
      // A sample without payload still brings its flags and any new media type.
      if (!split.empty()) payloads = split;
      break;
  }

  HRESULT result = S_OK;
  for (size_t i = 0; i < payloads.size(); ++i) {
    AM_SAMPLE2_PROPERTIES part = properties;
    // With three payloads, the first keeps the time stamp and type change, the second has none of
    // these flags, and the third keeps the time discontinuity. A lone payload keeps them all.
    if (i > 0) part.dwSampleFlags &= ~kFirstPayloadFlags;
    if (i + 1 < payloads.size()) part.dwSampleFlags &= ~kLastPayloadFlags;
    if (i > 0) part.dwSampleFlags &= ~AM_SAMPLE_TYPECHANGED;
    result = owner_->ProcessInput(sample, part, payloads[i]);
  }
  // Called once a sample, after its last payload, however many payloads there were.
  owner_->FinishSample();
  return result;
}

}  // namespace kelto
