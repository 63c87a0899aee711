// A source filter that pushes a prepared list of chunks downstream, one media sample each, on a
// thread of its own while the graph is paused or running. Its output pin takes flow control, so
// the graph can block it and reconnect it while it runs. The graph tests and the decode host
// share it; a test can restart it at any chunk (a seek: flush, new segment, go on).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "DirectShow/BaseClasses/base_filter.h"
#include "DirectShow/BaseClasses/dynamic_output_pin.h"

namespace kelto {

struct SourceChunk {
  std::vector<uint8_t> bytes;
  bool timeValid = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;  // stop time too when above start
  bool discontinuity = false;
  std::optional<CMediaType> newType;  // sent with the sample, as a dynamic type change
};

struct SourceOptions {
  CMediaType type;
  std::vector<SourceChunk> chunks;
  long buffers = 4;     // the allocator's buffer count
  long bufferSize = 0;  // 0: the longest chunk
  bool endOfStream = true;
};

class PushSource;

class PushSourcePin final : public CDynamicOutputPin {
 public:
  PushSourcePin(PushSource* source, CCritSec* lock);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter*, Quality) override { return S_OK; }

  ALLOCATOR_PROPERTIES Agreed() const { return agreed_; }

 private:
  PushSource* source_;
  ALLOCATOR_PROPERTIES agreed_{};
};

class PushSource final : public CBaseFilter {
 public:
  static const CLSID kClassId;

  explicit PushSource(SourceOptions options);
  ~PushSource() override;

  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  PushSourcePin* OutputPin() { return &pin_; }

  // Flushes downstream and goes on from `chunk`, with a new segment; while stopped it only moves.
  void Restart(size_t chunk);

  size_t Delivered() const { return delivered_; }
  bool Finished() const { return finished_; }
  const SourceOptions& Options() const { return options_; }
  HRESULT LastDeliveryResult() const { return last_result_; }

 private:
  void StartStreaming();
  void StopStreaming();
  void Stream();
  HRESULT DeliverChunk(const SourceChunk& chunk);

  SourceOptions options_;
  CCritSec filter_lock_;
  CCritSec pin_lock_;
  PushSourcePin pin_;
  HANDLE stop_event_;  // ends the streaming thread's wait on a blocked pin
  // One streaming thread for the source's life, of the platform's own, made with the source and
  // woken for each run: the C++ library's threads, created and ended by the thousand as a test
  // seeks, can hang in their start-up under Wine, and a thread's start and end cost the graph a
  // millisecond or two at every run.
  static DWORD WINAPI StreamThread(void* source);
  void ServeRuns();
  bool EnsureThread();
  HANDLE thread_ = nullptr;
  HANDLE run_event_;      // auto-reset: a run is to begin, or the thread is to end
  HANDLE idle_event_;     // manual-reset: the thread is not streaming
  bool running_ = false;  // a run was started and not yet stopped
  std::atomic<bool> quit_ = false;
  std::atomic<bool> stop_requested_ = false;
  std::atomic<size_t> position_ = 0;
  std::atomic<size_t> delivered_ = 0;
  std::atomic<bool> finished_ = false;
  std::atomic<HRESULT> last_result_ = S_OK;
};

}  // namespace kelto
