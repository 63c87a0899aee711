/*
 * Hands out a fixed set of sample buffers and takes them back. SetProperties fixes the sizes while
 * nothing is committed or outstanding, Commit allocates through Alloc, and GetBuffer then moves
 * samples off free_ until ReleaseBuffer puts them back. Decommit stops the handing out at once but
 * frees the memory only when no sample is out. lock_ guards the lists and the state, and
 * CMemAllocator supplies the memory as one block.
 */
#include "DirectShow/BaseClasses/mem_allocator.h"

#include <cstdint>
#include <new>

namespace kelto {

CBaseAllocator::CBaseAllocator(const wchar_t* name, IUnknown* outer, HRESULT* /*result*/)
    : CUnknown(name, outer) {
  InitializeCriticalSection(&lock_);
  InitializeConditionVariable(&buffer_returned_);
}

CBaseAllocator::~CBaseAllocator() { DeleteCriticalSection(&lock_); }

HRESULT STDMETHODCALLTYPE CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IMemAllocator || iid == IID_IMemAllocatorCallbackTemp) {
    return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), out);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseAllocator::CheckRequest(ALLOCATOR_PROPERTIES* request) {
  if (request->cbAlign <= 0) return VFW_E_BADALIGN;
  if (request->cBuffers <= 0 || request->cbBuffer < 0 || request->cbPrefix < 0) {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                        ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  EnterCriticalSection(&lock_);
  HRESULT result = S_OK;
  if (committed_) {
    result = VFW_E_ALREADY_COMMITTED;
  } else if (Outstanding() > 0) {
    result = VFW_E_BUFFERS_OUTSTANDING;
  } else {
    // Works on a copy, as CheckRequest may raise the buffer size; a refused request leaves
    // properties_ and actual untouched.
    ALLOCATOR_PROPERTIES fitted = *request;
    result = CheckRequest(&fitted);
    if (SUCCEEDED(result)) {
      properties_ = fitted;
      *actual = fitted;
    }
  }
  LeaveCriticalSection(&lock_);
  return result;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* actual) {
  if (!actual) return E_POINTER;
  EnterCriticalSection(&lock_);
  *actual = properties_;
  LeaveCriticalSection(&lock_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::Commit() {
  EnterCriticalSection(&lock_);
  HRESULT result = S_OK;
  if (!committed_) {
    if (properties_.cBuffers <= 0) {
      result = VFW_E_SIZENOTSET;
    } else if (!allocated_) {
      result = Alloc();
      allocated_ = SUCCEEDED(result);
      if (allocated_) {
        free_.clear();
        for (auto& sample : samples_) free_.push_back(sample.get());
      }
    }
    // A decommit that waited for buffers is called off: they stay.
    if (SUCCEEDED(result)) {
      committed_ = true;
      decommit_pending_ = false;
    }
  }
  LeaveCriticalSection(&lock_);
  return result;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::Decommit() {
  EnterCriticalSection(&lock_);
  if (committed_) {
    committed_ = false;
    decommit_pending_ = true;
    FreeIfDone();
    // Callers waiting for a buffer give up now.
    if (waiters_ > 0) WakeAllConditionVariable(&buffer_returned_);
  }
  LeaveCriticalSection(&lock_);
  return S_OK;
}

// Called with the lock held.
void CBaseAllocator::FreeIfDone() {
  // Reached from Decommit and from each ReleaseBuffer, so the memory goes with whichever call
  // finds no sample out.
  if (!decommit_pending_ || Outstanding() > 0) return;
  decommit_pending_ = false;
  // free_ only points at the samples that samples_ owns, so it is emptied before they are
  // destroyed.
  free_.clear();
  if (allocated_) Free();
  samples_.clear();
  allocated_ = false;
}

LONG CBaseAllocator::Outstanding() const {
  return static_cast<LONG>(samples_.size() - free_.size());
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                                    REFERENCE_TIME* stop, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  EnterCriticalSection(&lock_);
  // Tested again after each wake: another caller may have taken the buffer, a wake can be
  // spurious, or Decommit may have ended the wait, which gives VFW_E_NOT_COMMITTED.
  while (committed_ && free_.empty()) {
    if (flags & AM_GBF_NOWAIT) {
      LeaveCriticalSection(&lock_);
      return VFW_E_TIMEOUT;
    }
    ++waiters_;
    SleepConditionVariableCS(&buffer_returned_, &lock_, INFINITE);
    --waiters_;
  }
  if (!committed_) {
    LeaveCriticalSection(&lock_);
    return VFW_E_NOT_COMMITTED;
  }
  CMediaSample* taken = free_.back();
  free_.pop_back();
  LeaveCriticalSection(&lock_);

  // The sample holds its allocator until it comes back.
  GetOwner()->AddRef();
  // Raises the count from 0 to 1. The sample is already off the free list, so it counts as
  // outstanding and a decommit on another thread cannot free it meanwhile.
  taken->AddRef();
  if (start || stop) taken->SetTime(start, stop);
  *sample = taken;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  auto* returned = static_cast<CMediaSample*>(sample);
  // Reset before it is listed, as another thread may take the sample as soon as it is on free_ and
  // the lock is left.
  returned->ResetForReuse();
  EnterCriticalSection(&lock_);
  free_.push_back(returned);
  // May destroy the sample, so it must not be touched after this.
  FreeIfDone();
  if (waiters_ > 0) WakeConditionVariable(&buffer_returned_);
  // A reference of its own keeps the sink alive after the lock is left, where it is called without
  // holding up other threads.
  ComPtr<IMemAllocatorNotifyCallbackTemp> notify = notify_;
  LeaveCriticalSection(&lock_);

  if (notify) notify->NotifyRelease();
  // Gives back the reference taken in GetBuffer. It may be the last, so no member may be used
  // afterwards.
  GetOwner()->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* notify) {
  EnterCriticalSection(&lock_);
  notify_ = notify;
  LeaveCriticalSection(&lock_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::GetFreeCount(LONG* free) {
  if (!free) return E_POINTER;
  EnterCriticalSection(&lock_);
  *free = static_cast<LONG>(free_.size());
  LeaveCriticalSection(&lock_);
  return S_OK;
}

CMemAllocator::CMemAllocator(const wchar_t* name, IUnknown* outer, HRESULT* result)
    : CBaseAllocator(name, outer, result) {}

CMemAllocator::~CMemAllocator() {
  // Done here and not in the base destructor, as the virtual Free must still reach this class.
  Decommit();
  if (block_) Free();
}

CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) CMemAllocator(L"CMemAllocator", outer, result);
}

// One block holds every buffer. A buffer's size is rounded up to the alignment, and so is the room
// for its prefix, so that every buffer starts aligned when the block does.
namespace {

// With a unit of 16, 1000 becomes 1008 and 1008 stays. The unit must be above 0, which the base
// CheckRequest ensures, and 64 bits keep the sum of two LONG values from overflowing.
int64_t RoundUp(int64_t value, int64_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

HRESULT CMemAllocator::CheckRequest(ALLOCATOR_PROPERTIES* request) {
  const HRESULT result = CBaseAllocator::CheckRequest(request);
  if (FAILED(result)) return result;
  const int64_t buffer = RoundUp(request->cbBuffer, request->cbAlign);
  if (buffer + RoundUp(request->cbPrefix, request->cbAlign) > 0x7FFFFFFF) return E_OUTOFMEMORY;
  request->cbBuffer = static_cast<LONG>(buffer);
  return S_OK;
}

HRESULT CMemAllocator::Alloc() {
  const size_t prefix = static_cast<size_t>(RoundUp(properties_.cbPrefix, properties_.cbAlign));
  // With a cbPrefix of 4, an alignment of 16 and 3 buffers of 1008, the prefix takes 16, the
  // stride is 1024 and the total 3072, so the buffers start at offsets 16, 1040 and 2064.
  const size_t stride = prefix + static_cast<size_t>(properties_.cbBuffer);
  const size_t total = stride * static_cast<size_t>(properties_.cBuffers);
  // Dividing back shows whether the product wrapped around; a zero stride is caught first, as it
  // cannot be divided by.
  if (stride == 0 || total / stride != static_cast<size_t>(properties_.cBuffers)) {
    return E_OUTOFMEMORY;
  }
  block_ = static_cast<BYTE*>(VirtualAlloc(nullptr, total, MEM_COMMIT, PAGE_READWRITE));
  if (!block_) return E_OUTOFMEMORY;
  try {
    for (LONG i = 0; i < properties_.cBuffers; ++i) {
      BYTE* buffer = block_ + stride * i + prefix;
      samples_.push_back(std::make_unique<CMediaSample>(this, buffer, properties_.cbBuffer));
    }
  } catch (const std::bad_alloc&) {
    // Drops the samples built so far along with the block, so a later Commit starts from nothing.
    Free();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CMemAllocator::Free() {
  samples_.clear();
  if (block_) VirtualFree(block_, 0, MEM_RELEASE);
  block_ = nullptr;
}

}  // namespace kelto
