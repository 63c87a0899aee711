// An input pin that takes samples through IMemInputPin. It keeps the allocator that the upstream
// pin chose and whether its buffers are read-only, refuses samples while stopped or flushing, and
// reads each sample's properties into `sample_props_` before a derived Receive looks at them.
#pragma once

#include "DirectShow/BaseClasses/base_pin.h"
#include "DirectShow/BaseClasses/com_ptr.h"

namespace kelto {

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                const wchar_t* pin_name);
  ~CBaseInputPin() override;

  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  // Checks the state and reads the sample's properties; S_OK lets a derived pin go on.
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                            long* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  // IPin: a flush refuses samples from BeginFlush until EndFlush.
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  // VFW_E_WRONG_STATE when stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a run-time
  // error, else S_OK.
  virtual HRESULT CheckStreaming();
  HRESULT Inactive() override;
  HRESULT BreakConnect() override;

  // Passes a quality message upstream: to the sink set on the pin, else to the connected pin.
  HRESULT PassNotify(const Quality& quality);

  bool IsFlushing() const { return flushing_; }
  bool IsReadOnly() const { return read_only_; }
  IMemAllocator* Allocator() const { return allocator_.Get(); }
  // Stops further samples until the next stop or flush, after an error the pin cannot recover.
  void SetRunTimeError() { run_time_error_ = true; }

 protected:
  ComPtr<IMemAllocator> allocator_;
  bool read_only_ = false;
  volatile bool flushing_ = false;
  bool run_time_error_ = false;
  // Valid from Receive until it returns; pMediaType and pbBuffer point into the sample.
  AM_SAMPLE2_PROPERTIES sample_props_{};
};

// The properties of any sample: through IMediaSample2 when it has it, else one call at a time.
HRESULT ReadSampleProperties(IMediaSample* sample, AM_SAMPLE2_PROPERTIES* properties);

}  // namespace kelto
