// An output pin that delivers through the connected pin's IMemInputPin. On connection it agrees an
// allocator: the downstream pin's when it offers one, else its own CMemAllocator, sized each time
// by the derived pin's DecideBufferSize. The allocator is committed while the filter is active.
#pragma once

#include "DirectShow/BaseClasses/base_pin.h"
#include "DirectShow/BaseClasses/com_ptr.h"

namespace kelto {

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                 const wchar_t* pin_name);
  ~CBaseOutputPin() override;

  // IPin: an output pin takes no data, and a flush or end of stream never reaches it from below.
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Sizes the allocator: the derived pin calls SetProperties with what it needs.
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** allocator);
  // The pin's own allocator, used when downstream offers none.
  virtual HRESULT InitAllocator(IMemAllocator** allocator);

  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                    REFERENCE_TIME* stop, DWORD flags);
  virtual HRESULT Deliver(IMediaSample* sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  IMemAllocator* Allocator() const { return allocator_.Get(); }
  IMemInputPin* InputPin() const { return input_pin_.Get(); }
  // Whether downstream was told that the buffers must not be written after delivery.
  bool IsReadOnly() const { return read_only_allocator_; }

 protected:
  ComPtr<IMemAllocator> allocator_;
  ComPtr<IMemInputPin> input_pin_;
  bool read_only_allocator_ = false;
};

}  // namespace kelto
