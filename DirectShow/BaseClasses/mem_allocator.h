// The sample allocators. CBaseAllocator keeps the free list, commit state and waiting callers, and
// answers IMemAllocatorCallbackTemp (a notification per returned sample, and the free count);
// CMemAllocator owns the memory, one block for all buffers.
//
// A buffer that is free is handed out, and one that comes back is taken, in user space: the free
// list is guarded by a critical section, and a caller waits on a condition variable only when no
// buffer is free. Each outstanding sample holds a reference to its allocator.
#pragma once

#include <memory>
#include <vector>

#include "DirectShow/BaseClasses/com_ptr.h"
#include "DirectShow/BaseClasses/media_sample.h"
#include "DirectShow/BaseClasses/unknown.h"
#include "platform/win32.h"

namespace kelto {

class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp {
 public:
  CBaseAllocator(const wchar_t* name, IUnknown* outer, HRESULT* result);
  ~CBaseAllocator() override;

  KELTO_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IMemAllocator
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* stop, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

  // IMemAllocatorCallbackTemp
  HRESULT STDMETHODCALLTYPE SetNotify(IMemAllocatorNotifyCallbackTemp* notify) override;
  HRESULT STDMETHODCALLTYPE GetFreeCount(LONG* free) override;

  // Samples handed out and not yet returned.
  LONG Outstanding() const;

 protected:
  // Makes `properties_.cBuffers` samples into `samples_`, or fails and leaves none.
  virtual HRESULT Alloc() = 0;
  // Frees the samples and their memory; called only when every sample is back. A derived
  // allocator's destructor calls Decommit, so that its own Free runs.
  virtual void Free() = 0;
  // Fits a request to what the allocator can do.
  virtual HRESULT CheckRequest(ALLOCATOR_PROPERTIES* request);

  ALLOCATOR_PROPERTIES properties_{};
  std::vector<std::unique_ptr<CMediaSample>> samples_;

 private:
  friend class CMediaSample;
  void FreeIfDone();

  mutable CRITICAL_SECTION lock_;
  CONDITION_VARIABLE buffer_returned_;
  std::vector<CMediaSample*> free_;
  LONG waiters_ = 0;
  bool committed_ = false;
  bool decommit_pending_ = false;
  bool allocated_ = false;
  ComPtr<IMemAllocatorNotifyCallbackTemp> notify_;
};

class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(const wchar_t* name, IUnknown* outer, HRESULT* result);
  ~CMemAllocator() override;

  // The class-factory creation function.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

 protected:
  HRESULT CheckRequest(ALLOCATOR_PROPERTIES* request) override;
  HRESULT Alloc() override;
  void Free() override;

 private:
  BYTE* block_ = nullptr;
};

}  // namespace kelto
