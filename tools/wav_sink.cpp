/*
 * Ends a filter graph by recording what arrives: bytes, per-sample records and runs of one format.
 * The input pin passes each sample that the base class lets through to Take, which updates the
 * record under data_lock_; the getters take the same lock, so another thread can read while
 * streaming goes on. The end of the stream sets an event that WaitForEnd waits for, and a flush or
 * a stop resets it. Options can make the sink refuse types, fail at intervals or hold on to
 * buffers.
 */
#include "tools/wav_sink.h"

#include <utility>

#include "tools/guard_allocator.h"

namespace kelto {

// {6B1E2F40-3C58-4B7D-9E21-5A0C7D3F8B12}
const CLSID WavSink::kClassId{
    0x6B1E2F40, 0x3C58, 0x4B7D, {0x9E, 0x21, 0x5A, 0x0C, 0x7D, 0x3F, 0x8B, 0x12}};

WavSinkInputPin::WavSinkInputPin(WavSink* sink, CCritSec* lock)
    : CBaseInputPin(L"sink input", sink, lock, nullptr, L"In"), sink_(sink) {}

HRESULT WavSinkInputPin::CheckMediaType(const CMediaType* type) {
  // Without an `accept` function the sink takes every type.
  if (sink_->options_.accept) return sink_->options_.accept(*type) ? S_OK : S_FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WavSinkInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = nullptr;
  if (!sink_->options_.offerAllocator) return VFW_E_NO_ALLOCATOR;
  // Created on first request and kept by the sink, so later requests get the same allocator.
  if (!sink_->guard_allocator_) sink_->guard_allocator_ = GuardPageAllocator::Create();
  return sink_->guard_allocator_.CopyTo(allocator);
}

HRESULT STDMETHODCALLTYPE WavSinkInputPin::Receive(IMediaSample* sample) {
  HRESULT result = CBaseInputPin::Receive(sample);
  // Results other than S_OK go straight back, so samples refused by the base class are not
  // counted.
  if (result != S_OK) return result;
  result = sink_->Take(sample, sample_props_);
  // Runs after Take has given up the data lock, and also when Take failed. The count it passes
  // grows only while records are kept.
  if (sink_->options_.afterReceive) sink_->options_.afterReceive(sink_->SampleCount());
  return result;
}

HRESULT STDMETHODCALLTYPE WavSinkInputPin::EndOfStream() {
  const HRESULT result = CheckStreaming();
  if (result != S_OK) return result;
  SetEvent(sink_->end_event_);
  sink_->NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WavSinkInputPin::BeginFlush() {
  const HRESULT result = CBaseInputPin::BeginFlush();
  // Lets go of the buffers early, so that an upstream filter waiting for a free one can go on;
  // with holdThroughFlush they stay until EndFlush.
  if (!sink_->options_.holdThroughFlush) sink_->ReleaseHeld();
  CAutoLock hold(&sink_->data_lock_);
  ++sink_->flushes_;
  return result;
}

HRESULT STDMETHODCALLTYPE WavSinkInputPin::EndFlush() {
  sink_->ReleaseHeld();
  // What follows the flush has an end of its own to wait for.
  ResetEvent(sink_->end_event_);
  return CBaseInputPin::EndFlush();
}

// A stopped renderer has not reached the end of any stream.
HRESULT WavSinkInputPin::Inactive() {
  // Held buffers go back before the base class winds down the pin.
  sink_->ReleaseHeld();
  ResetEvent(sink_->end_event_);
  return CBaseInputPin::Inactive();
}

// A new connection brings its own type; a type that came with a sample is forgotten.
HRESULT WavSinkInputPin::BreakConnect() {
  {
    CAutoLock hold(&sink_->data_lock_);
    sink_->format_ = CMediaType();
    sink_->run_type_settled_ = false;
  }
  return CBaseInputPin::BreakConnect();
}

HRESULT WavSinkInputPin::SetMediaType(const CMediaType* type) {
  const HRESULT result = CBaseInputPin::SetMediaType(type);
  sink_->ConnectionTypeChanged();
  return result;
}

// The event is manual-reset and starts unset: once the end is reached, each wait succeeds until a
// flush or stop resets it.
WavSink::WavSink(SinkOptions options)
    : CBaseFilter(L"WAV sink", nullptr, &filter_lock_, kClassId),
      options_(std::move(options)),
      pin_(this, &pin_lock_),
      end_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WavSink::~WavSink() {
  ReleaseHeld();
  CloseHandle(end_event_);
}

HRESULT STDMETHODCALLTYPE WavSink::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IAMFilterMiscFlags) {
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), out);
  }
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT WavSink::Take(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props) {
  ReceivedSample record;
  record.timeValid = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  record.stopValid = (props.dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
  record.start = props.tStart;
  record.stop = props.tStop;
  record.discontinuity = (props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0;
  record.typeChanged = (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0;
  record.length = sample->GetActualDataLength();

  CAutoLock hold(&data_lock_);
  ++receive_calls_;
  // With failEvery at 3, calls 3, 6 and 9 fail and store nothing, though they are counted.
  if (options_.failEvery > 0 && receive_calls_ % options_.failEvery == 0) return E_FAIL;
  // Checked before the length is cast to unsigned and used to copy.
  if (record.length < 0 || record.length > sample->GetSize()) return E_INVALIDARG;
  // This type outranks the connection's from here on, until the pin is disconnected.
  if (record.typeChanged && props.pMediaType) {
    format_ = CMediaType(*props.pMediaType);
    run_type_settled_ = false;
  }
  // Must come before the count grows, because a new run takes the old count as its offset.
  ExtendRun(static_cast<uint64_t>(record.length));
  received_bytes_ += static_cast<uint64_t>(record.length);
  if (options_.keepBytes && record.length > 0) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
    bytes_.insert(bytes_.end(), data, data + record.length);
  }
  if (options_.keepRecords) samples_.push_back(record);
  // The references keep these buffers from being reused. With holdBuffers at 2, a third sample
  // lets the first one go.
  if (options_.holdBuffers > 0) {
    held_.emplace_back(sample);
    if (static_cast<int>(held_.size()) > options_.holdBuffers) held_.pop_front();
  }
  return S_OK;
}

// The samples are swapped out under the lock but released after it, so the allocator is not called
// with the lock held.
void WavSink::ReleaseHeld() {
  std::deque<ComPtr<IMediaSample>> released;
  {
    CAutoLock hold(&data_lock_);
    released.swap(held_);
  }
}

// Called under the data lock, before the bytes are counted. The type in force is compared with
// the run's only when it may have changed: a sample that brought a type, or a new connection.
void WavSink::ExtendRun(uint64_t bytes) {
  // An empty sample opens no run and leaves a pending type change for the next one with data.
  if (bytes == 0) return;
  if (runs_.empty() || !run_type_settled_) {
    const CMediaType& type = format_.majortype == GUID_NULL ? pin_.CurrentMediaType() : format_;
    // Each type must match the other, as a partial match in one direction is not enough. A new
    // type after 4000 bytes opens a run at offset 4000.
    const bool same = !runs_.empty() && MatchesPartialType(runs_.back().type, type) &&
                      MatchesPartialType(type, runs_.back().type);
    if (!same) runs_.push_back({type, received_bytes_, 0});
    run_type_settled_ = true;
  }
  runs_.back().bytes += bytes;
}

void WavSink::ConnectionTypeChanged() {
  CAutoLock hold(&data_lock_);
  run_type_settled_ = false;
}

bool WavSink::WaitForEnd(DWORD timeout_ms) {
  return WaitForSingleObject(end_event_, timeout_ms) == WAIT_OBJECT_0;
}

std::vector<uint8_t> WavSink::Bytes() const {
  CAutoLock hold(&data_lock_);
  return bytes_;
}

// Hands the bytes over without a copy. Runs and counts stay, so later offsets still include the
// bytes taken.
std::vector<uint8_t> WavSink::TakeBytes() {
  CAutoLock hold(&data_lock_);
  return std::exchange(bytes_, {});
}

std::vector<FormatRun> WavSink::FormatRuns() const {
  CAutoLock hold(&data_lock_);
  return runs_;
}

std::vector<ReceivedSample> WavSink::Samples() const {
  CAutoLock hold(&data_lock_);
  return samples_;
}

size_t WavSink::SampleCount() const {
  CAutoLock hold(&data_lock_);
  return samples_.size();
}

CMediaType WavSink::Format() const {
  CAutoLock hold(&data_lock_);
  return format_.majortype == GUID_NULL ? pin_.CurrentMediaType() : format_;
}

int WavSink::Flushes() const {
  CAutoLock hold(&data_lock_);
  return flushes_;
}

long WavSink::ReceiveCalls() const {
  CAutoLock hold(&data_lock_);
  return receive_calls_;
}

uint64_t WavSink::ReceivedBytes() const {
  CAutoLock hold(&data_lock_);
  return received_bytes_;
}

// Offsets start again at 0 together with the bytes. The format in force, the held buffers and the
// counts of calls and flushes are kept.
void WavSink::ClearReceived() {
  CAutoLock hold(&data_lock_);
  bytes_.clear();
  samples_.clear();
  runs_.clear();
  run_type_settled_ = false;
  received_bytes_ = 0;
}

}  // namespace kelto
