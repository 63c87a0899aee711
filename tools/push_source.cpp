/*
 * Streams the chunks from one long-lived thread that the filter's state changes start and stop.
 * Pause from stopped wakes it through run_event_; Stream then sends chunks from position_ on until
 * the list ends, a stop is requested or a delivery returns anything but S_OK, and idle_event_
 * reports that the thread has left the run. Stop and Restart wait for that event before they go
 * on. position_ outlives a stop, so the next run continues where the last one ended unless Restart
 * has moved it.
 */
#include "tools/push_source.h"

#include <algorithm>
#include <cstring>

namespace kelto {

// {0C7A9E55-2B4D-4F3A-8D61-3E9B7C5A1F04}
const CLSID PushSource::kClassId{
    0x0C7A9E55, 0x2B4D, 0x4F3A, {0x8D, 0x61, 0x3E, 0x9B, 0x7C, 0x5A, 0x1F, 0x04}};

PushSourcePin::PushSourcePin(PushSource* source, CCritSec* lock)
    : CDynamicOutputPin(L"source output", source, lock, nullptr, L"Out"), source_(source) {}

// The match must hold in both directions; a type that fits the source's own in just one is turned
// down.
HRESULT PushSourcePin::CheckMediaType(const CMediaType* type) {
  const CMediaType& own = source_->Options().type;
  return MatchesPartialType(*type, own) && MatchesPartialType(own, *type) ? S_OK : S_FALSE;
}

HRESULT PushSourcePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = source_->Options().type;
  return S_OK;
}

HRESULT PushSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const SourceOptions& options = source_->Options();
  // Starting at 1 keeps the requested size above zero when there are no chunks or only empty ones.
  // Chunks of 100 and 65536 bytes ask for 65536.
  size_t longest = 1;
  for (const SourceChunk& chunk : options.chunks) longest = std::max(longest, chunk.bytes.size());
  request->cBuffers = std::max(1L, options.buffers);
  request->cbBuffer = options.bufferSize > 0 ? options.bufferSize : static_cast<LONG>(longest);
  if (request->cbAlign <= 0) request->cbAlign = 1;
  const LONG wanted = request->cbBuffer;
  HRESULT result = allocator->SetProperties(request, &agreed_);
  if (FAILED(result)) return result;
  // An allocator may settle on other values than those requested, so success alone does not prove
  // that the longest chunk fits.
  return agreed_.cbBuffer >= wanted && agreed_.cBuffers >= 1 ? S_OK : E_FAIL;
}

PushSource::PushSource(SourceOptions options)
    : CBaseFilter(L"push source", nullptr, &filter_lock_, kClassId),
      options_(std::move(options)),
      pin_(this, &pin_lock_),
      stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      run_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      idle_event_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
  pin_.SetConfigInfo(nullptr, stop_event_);
  EnsureThread();
}

PushSource::~PushSource() {
  StopStreaming();
  if (thread_) {
    // quit_ is set before the wake-up, so the thread sees it as soon as its wait returns. The
    // events are closed only after the thread has ended, since it waits on them.
    quit_ = true;
    SetEvent(run_event_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  CloseHandle(idle_event_);
  CloseHandle(run_event_);
  CloseHandle(stop_event_);
}

HRESULT STDMETHODCALLTYPE PushSource::Pause() {
  // The state is read before the base class changes it: pausing a running graph must not start a
  // second run.
  const bool was_stopped = IsStopped();
  const HRESULT result = CBaseFilter::Pause();
  if (SUCCEEDED(result) && was_stopped && pin_.IsConnected()) StartStreaming();
  return result;
}

// The allocator is decommitted first, so that a thread waiting for a buffer gives up.
HRESULT STDMETHODCALLTYPE PushSource::Stop() {
  stop_requested_ = true;
  const HRESULT result = CBaseFilter::Stop();
  StopStreaming();
  return result;
}

bool PushSource::EnsureThread() {
  if (!thread_ && run_event_ && idle_event_) {
    thread_ = CreateThread(nullptr, 0, &PushSource::StreamThread, this, 0, nullptr);
  }
  return thread_ != nullptr;
}

// The idle event is reset before the thread is woken, so that a stop that comes at once waits
// for the run, which then ends at its first look at the stop request.
void PushSource::StartStreaming() {
  // running_ stays true after a run that ended by itself, so this also clears up after such a run.
  // It sets stop_requested_ and stop_event_, which is why both are reset below it.
  StopStreaming();
  if (!EnsureThread()) return;
  stop_requested_ = false;
  finished_ = false;
  ResetEvent(stop_event_);
  ResetEvent(idle_event_);
  running_ = true;
  SetEvent(run_event_);
}

DWORD WINAPI PushSource::StreamThread(void* source) {
  static_cast<PushSource*>(source)->ServeRuns();
  return 0;
}

void PushSource::ServeRuns() {
  for (;;) {
    WaitForSingleObject(run_event_, INFINITE);
    if (quit_) return;
    Stream();
    SetEvent(idle_event_);
  }
}

// Returns only when the thread is out of Stream. After a run that ended by itself idle_event_ is
// already set and the wait is over at once.
void PushSource::StopStreaming() {
  stop_requested_ = true;
  SetEvent(stop_event_);
  if (!running_) return;
  WaitForSingleObject(idle_event_, INFINITE);
  running_ = false;
}

void PushSource::Restart(size_t chunk) {
  const bool streaming = running_;
  stop_requested_ = true;
  // The flush begins before the wait, to free a thread held up in a downstream call, and ends only
  // after it, so that no old sample follows the flush.
  if (streaming) pin_.DeliverBeginFlush();
  StopStreaming();
  if (streaming) {
    pin_.DeliverEndFlush();
    pin_.DeliverNewSegment(0, 0x7FFFFFFFFFFFFFFF, 1.0);
  }
  // An index past the end is clamped: 12 in a list of 10 becomes 10, and the next run goes
  // straight to its end.
  position_ = std::min(chunk, options_.chunks.size());
  if (streaming && !IsStopped()) StartStreaming();
}

HRESULT PushSource::DeliverChunk(const SourceChunk& chunk) {
  IMediaSample* raw = nullptr;
  HRESULT result = pin_.GetDeliveryBuffer(&raw, nullptr, nullptr, 0);
  if (FAILED(result)) return result;
  // Adopting takes over the reference that came with the buffer, so every return below gives the
  // sample back.
  ComPtr<IMediaSample> sample = ComPtr<IMediaSample>::Adopt(raw);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const LONG length = static_cast<LONG>(chunk.bytes.size());
  if (length > sample->GetSize()) return E_FAIL;
  if (length) std::memcpy(data, chunk.bytes.data(), chunk.bytes.size());
  sample->SetActualDataLength(length);
  if (chunk.timeValid) {
    REFERENCE_TIME start = chunk.start;
    REFERENCE_TIME stop = chunk.stop;
    sample->SetTime(&start, chunk.stop > chunk.start ? &stop : nullptr);
  }
  sample->SetDiscontinuity(chunk.discontinuity);
  sample->SetSyncPoint(TRUE);
  if (chunk.newType) sample->SetMediaType(const_cast<CMediaType*>(&*chunk.newType));
  return pin_.Deliver(sample.Get());
}

void PushSource::Stream() {
  while (!stop_requested_) {
    const size_t next = position_;
    if (next >= options_.chunks.size()) {
      if (options_.endOfStream) pin_.DeliverEndOfStream();
      finished_ = true;
      return;
    }
    HRESULT result = S_OK;
    {
      // A graph that blocks the pin holds the source here, between samples.
      OutputPinUseGuard use(&pin_);
      result = use.Held() ? DeliverChunk(options_.chunks[next]) : use.Result();
    }
    last_result_ = result;
    // Downstream that answers S_FALSE wants no more, until a flush or a new start.
    if (result != S_OK) return;
    // The position moves only after a delivery that succeeded, so a chunk that was refused or
    // interrupted is sent again by the next run.
    position_ = next + 1;
    ++delivered_;
  }
}

}  // namespace kelto
