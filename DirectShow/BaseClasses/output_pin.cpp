/*
 * Takes an output pin from connection to delivery. CheckConnect fetches the downstream input
 * interface, CompleteConnect uses it to settle an allocator through DecideAllocator, and
 * BreakConnect drops both. Active and Inactive commit and decommit that allocator,
 * GetDeliveryBuffer draws samples from it and Deliver hands them to the input interface, while
 * stream events go to the connected pin itself.
 */
#include "DirectShow/BaseClasses/output_pin.h"

#include <new>

#include "DirectShow/BaseClasses/mem_allocator.h"

namespace kelto {

CBaseOutputPin::CBaseOutputPin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock,
                               HRESULT* result, const wchar_t* pin_name)
    : CBasePin(object_name, filter, lock, result, pin_name, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  const HRESULT result = CBasePin::CheckConnect(pin);
  if (FAILED(result)) return result;
  input_pin_ = ComPtr<IPin>(pin).As<IMemInputPin>(IID_IMemInputPin);
  return input_pin_ ? S_OK : E_NOINTERFACE;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* /*receive_pin*/) {
  ComPtr<IMemAllocator> allocator;
  const HRESULT result = DecideAllocator(input_pin_.Get(), allocator.Receive());
  if (SUCCEEDED(result)) allocator_ = allocator;
  return result;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) {
  *allocator = nullptr;
  ALLOCATOR_PROPERTIES wanted{};
  // What the downstream pin asks for is a start; the derived pin has the last word.
  input->GetAllocatorRequirements(&wanted);
  // Downstream may leave the zeroed struct untouched; an alignment of 1 then means no constraint,
  // where 0 is not a usable value.
  if (wanted.cbAlign == 0) wanted.cbAlign = 1;

  ComPtr<IMemAllocator> candidate;
  HRESULT result = input->GetAllocator(candidate.Receive());
  if (SUCCEEDED(result) && candidate) {
    // Each attempt sizes from a fresh copy, so what DecideBufferSize changes for this candidate
    // does not carry over to the next.
    ALLOCATOR_PROPERTIES request = wanted;
    result = DecideBufferSize(candidate.Get(), &request);
    if (SUCCEEDED(result)) {
      // Downstream hears of the allocator only after it has been sized. A refusal here falls
      // through to the pin's own allocator.
      result = input->NotifyAllocator(candidate.Get(), read_only_allocator_);
      if (SUCCEEDED(result)) {
        *allocator = candidate.Detach();
        return S_OK;
      }
    }
  }

  // Reached also when downstream did offer an allocator but sizing or notification failed with it.
  // From here on a failure is final.
  result = InitAllocator(candidate.Receive());
  if (FAILED(result)) return result;
  ALLOCATOR_PROPERTIES request = wanted;
  result = DecideBufferSize(candidate.Get(), &request);
  if (FAILED(result)) return result;
  result = input->NotifyAllocator(candidate.Get(), read_only_allocator_);
  if (FAILED(result)) return result;
  *allocator = candidate.Detach();
  return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
  HRESULT result = S_OK;
  auto* own = new (std::nothrow) CMemAllocator(L"output allocator", nullptr, &result);
  if (!own) return E_OUTOFMEMORY;
  // A new object starts with a count of zero; this is the reference the caller receives.
  own->NonDelegatingAddRef();
  *allocator = own;
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (allocator_) {
    // Downstream may hold its own reference, so dropping ours would not by itself decommit the
    // allocator.
    allocator_->Decommit();
    allocator_.Reset();
  }
  input_pin_.Reset();
  return S_OK;
}

HRESULT CBaseOutputPin::Active() {
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  return allocator_->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  // Decommitting also makes a GetBuffer call that is waiting for a free sample return with an
  // error, which lets a blocked streaming thread finish.
  return allocator_->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                          REFERENCE_TIME* stop, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!input_pin_) return VFW_E_NOT_CONNECTED;
  // The result goes back unchanged: S_FALSE means downstream wants no more data, and a plain
  // SUCCEEDED test would miss it.
  return input_pin_->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  IPin* downstream = connected_.Get();
  return downstream ? downstream->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  IPin* downstream = connected_.Get();
  return downstream ? downstream->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  IPin* downstream = connected_.Get();
  return downstream ? downstream->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  IPin* downstream = connected_.Get();
  return downstream ? downstream->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace kelto
