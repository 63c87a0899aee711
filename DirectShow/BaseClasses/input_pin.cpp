/*
 * Receives samples from an upstream pin and decides whether they may go on. Receive checks the
 * streaming state, reads the sample's properties into sample_props_ and tests a changed media
 * type; ReceiveMultiple repeats that per sample. BeginFlush, EndFlush, Inactive and
 * SetRunTimeError set state that CheckStreaming reads. The allocator made by GetAllocator or set
 * by NotifyAllocator is kept until BreakConnect, and Inactive decommits it.
 */
#include "DirectShow/BaseClasses/input_pin.h"

#include <new>

#include "DirectShow/BaseClasses/mem_allocator.h"

namespace kelto {

CBaseInputPin::CBaseInputPin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock,
                             HRESULT* result, const wchar_t* pin_name)
    : CBasePin(object_name, filter, lock, result, pin_name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() = default;

HRESULT STDMETHODCALLTYPE CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), out);
  return CBasePin::NonDelegatingQueryInterface(iid, out);
}

// Creates an allocator only when none is held, so repeated calls offer the same one, and after
// NotifyAllocator the chosen one.
HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock hold(lock_);
  if (!allocator_) {
    HRESULT result = S_OK;
    auto* own = new (std::nothrow) CMemAllocator(L"input allocator", nullptr, &result);
    if (!own) return E_OUTOFMEMORY;
    // Takes the reference that Adopt then hands to allocator_.
    own->NonDelegatingAddRef();
    allocator_ = ComPtr<IMemAllocator>::Adopt(own);
  }
  return allocator_.CopyTo(allocator);
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL read_only) {
  if (!allocator) return E_POINTER;
  CAutoLock hold(lock_);
  allocator_ = allocator;
  read_only_ = read_only != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*properties*/) {
  return E_NOTIMPL;
}

HRESULT ReadSampleProperties(IMediaSample* sample, AM_SAMPLE2_PROPERTIES* properties) {
  *properties = AM_SAMPLE2_PROPERTIES{};
  // The caller holds the sample; only the second interface is counted.
  IMediaSample2* raw = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&raw))) && raw) {
    const ComPtr<IMediaSample2> sample2 = ComPtr<IMediaSample2>::Adopt(raw);
    const HRESULT result =
        sample2->GetProperties(sizeof *properties, reinterpret_cast<BYTE*>(properties));
    if (FAILED(result)) return result;
    // A sample whose type is gone hands out no stale pointer.
    if (!(properties->dwSampleFlags & AM_SAMPLE_TYPECHANGED)) properties->pMediaType = nullptr;
    return S_OK;
  }
  properties->cbData = sizeof *properties;
  const HRESULT timed = sample->GetTime(&properties->tStart, &properties->tStop);
  // GetTime succeeds with VFW_S_NO_STOP_TIME when only the start is set, so the stop counts as
  // valid only on a plain S_OK.
  if (SUCCEEDED(timed)) {
    properties->dwSampleFlags |= AM_SAMPLE_TIMEVALID;
    if (timed == S_OK) properties->dwSampleFlags |= AM_SAMPLE_STOPVALID;
  }
  if (sample->IsSyncPoint() == S_OK) properties->dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
  if (sample->IsPreroll() == S_OK) properties->dwSampleFlags |= AM_SAMPLE_PREROLL;
  if (sample->IsDiscontinuity() == S_OK) properties->dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
  // The type returned by GetMediaType is the caller's copy; the pin cannot keep it without a
  // place to free it, so a sample without IMediaSample2 reports the change without the type.
  AM_MEDIA_TYPE* type = nullptr;
  if (sample->GetMediaType(&type) == S_OK && type) {
    properties->dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    DeleteMediaType(type);
  }
  properties->lActual = sample->GetActualDataLength();
  properties->cbBuffer = sample->GetSize();
  properties->dwStreamId = AM_STREAM_MEDIA;
  return sample->GetPointer(&properties->pbBuffer);
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT result = CheckStreaming();
  if (result != S_OK) return result;
  result = ReadSampleProperties(sample, &sample_props_);
  if (FAILED(result)) return result;
  // pMediaType is null when the sample lacks IMediaSample2, so there is no type to test then. A
  // new type is only tested here, not stored as the pin's own.
  if ((sample_props_.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && sample_props_.pMediaType) {
    try {
      const CMediaType changed(*sample_props_.pMediaType);
      if (CheckMediaType(&changed) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count,
                                                         long* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT result = S_OK;
  // Receive is virtual, so a derived pin's override runs for each sample. If the third of 5
  // returns S_FALSE, processed is 2 and S_FALSE is returned; a count of 0 gives S_OK.
  while (*processed < count) {
    result = Receive(samples[*processed]);
    if (result != S_OK) break;
    ++*processed;
  }
  return result;
}

// A pin may block when any connected output of its filter may block downstream.
HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveCanBlock() {
  int outputs = 0;
  for (int i = 0; i < filter_->GetPinCount(); ++i) {
    CBasePin* pin = filter_->GetPin(i);
    if (!pin || pin->Direction() != PINDIR_OUTPUT) continue;
    ++outputs;
    IPin* downstream = pin->GetConnected();
    // An output without a connection counts as one that may block.
    if (!downstream) return S_OK;
    ComPtr<IMemInputPin> input = ComPtr<IPin>(downstream).As<IMemInputPin>(IID_IMemInputPin);
    // Only a clear S_FALSE from downstream rules out blocking; a missing IMemInputPin or an error
    // code counts as a possible block.
    if (!input || input->ReceiveCanBlock() != S_FALSE) return S_OK;
  }
  // Without outputs nothing tells how long the filter keeps a sample, so the answer is that it may
  // block.
  return outputs == 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::BeginFlush() {
  CAutoLock hold(lock_);
  flushing_ = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::EndFlush() {
  CAutoLock hold(lock_);
  flushing_ = false;
  run_time_error_ = false;
  return S_OK;
}

// The order of the tests decides the answer: a stopped pin reports VFW_E_WRONG_STATE even while
// flushing, and flushing hides a run-time error.
HRESULT CBaseInputPin::CheckStreaming() {
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (run_time_error_) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  run_time_error_ = false;
  flushing_ = false;
  // Decommitting a CBaseAllocator wakes the GetBuffer calls that wait on it, so an upstream thread
  // does not stay stuck there.
  if (allocator_) return allocator_->Decommit();
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (allocator_) {
    allocator_->Decommit();
    // Once it is dropped, the next GetAllocator call makes a new allocator unless NotifyAllocator
    // sets one first.
    allocator_.Reset();
  }
  return S_OK;
}

HRESULT CBaseInputPin::PassNotify(const Quality& quality) {
  if (quality_sink_) return quality_sink_->Notify(filter_, quality);
  if (!connected_) return VFW_E_NOT_FOUND;
  ComPtr<IQualityControl> upstream = connected_.As<IQualityControl>(IID_IQualityControl);
  if (!upstream) return VFW_E_NOT_FOUND;
  return upstream->Notify(filter_, quality);
}

}  // namespace kelto
