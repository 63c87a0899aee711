// A renderer that keeps what it receives: the bytes, each sample's times and flags, and the
// media type in force. For the graph tests it can refuse formats, hold on to buffers, fail
// deliveries, and hand the upstream pin buffers that end at a guard page.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "DirectShow/BaseClasses/base_filter.h"
#include "DirectShow/BaseClasses/input_pin.h"

namespace kelto {

struct SinkOptions {
  // Which types the sink takes; null takes every type.
  std::function<bool(const AM_MEDIA_TYPE&)> accept;
  bool offerAllocator = true;     // a guard-page allocator from GetAllocator, else none
  int holdBuffers = 0;            // the last N samples stay referenced until a stop or flush
  bool holdThroughFlush = false;  // held samples go back at the end of a flush, not its start
  int failEvery = 0;              // every N-th Receive answers E_FAIL
  bool keepBytes = true;
  bool keepRecords = true;  // each sample's times and flags; without them only counts are kept
  // Called on the streaming thread after each sample taken, with the count taken so far.
  std::function<void(size_t)> afterReceive = nullptr;
};

struct ReceivedSample {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool timeValid = false;
  bool stopValid = false;
  bool discontinuity = false;
  bool typeChanged = false;
  long length = 0;
};

// A stretch of the bytes received that arrived under one media type.
struct FormatRun {
  CMediaType type;
  uint64_t offset = 0;  // into all the bytes received
  uint64_t bytes = 0;
};

class WavSink;

class WavSinkInputPin final : public CBaseInputPin {
 public:
  WavSinkInputPin(WavSink* sink, CCritSec* lock);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT Inactive() override;
  HRESULT BreakConnect() override;
  HRESULT SetMediaType(const CMediaType* type) override;

 private:
  WavSink* sink_;
};

class WavSink final : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  static const CLSID kClassId;

  explicit WavSink(SinkOptions options = {});
  ~WavSink() override;

  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
  // Marks the sink as a renderer, so that the graph waits for its end of stream.
  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  WavSinkInputPin* InputPin() { return &pin_; }

  // Waits for end of stream; false when it did not come in time.
  bool WaitForEnd(DWORD timeout_ms);

  // Copies of what arrived so far.
  std::vector<uint8_t> Bytes() const;
  // The bytes kept so far, handed over without a copy (a film's PCM is large); the sink keeps
  // none of them afterwards, but goes on counting.
  std::vector<uint8_t> TakeBytes();
  std::vector<ReceivedSample> Samples() const;
  size_t SampleCount() const;  // of the records kept
  CMediaType Format() const;   // the latest type: the connection's, or a sample's new one
  // The bytes received, cut wherever the type in force changed; a type that no bytes arrived
  // under has no run, and a change to the same type starts none.
  std::vector<FormatRun> FormatRuns() const;
  int Flushes() const;
  long ReceiveCalls() const;
  uint64_t ReceivedBytes() const;  // kept or not
  void ClearReceived();

 private:
  friend class WavSinkInputPin;
  HRESULT Take(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props);
  void ReleaseHeld();
  void ExtendRun(uint64_t bytes);
  void ConnectionTypeChanged();

  SinkOptions options_;
  CCritSec filter_lock_;
  CCritSec pin_lock_;
  WavSinkInputPin pin_;
  ComPtr<IMemAllocator> guard_allocator_;
  HANDLE end_event_;

  mutable CCritSec data_lock_;  // lighter on the streaming path than the threads library's mutex
  std::vector<uint8_t> bytes_;
  std::vector<ReceivedSample> samples_;
  CMediaType format_;
  std::vector<FormatRun> runs_;
  bool run_type_settled_ = false;  // the last run's type is the one in force
  std::deque<ComPtr<IMediaSample>> held_;
  long receive_calls_ = 0;
  uint64_t received_bytes_ = 0;
  int flushes_ = 0;
};

}  // namespace kelto
