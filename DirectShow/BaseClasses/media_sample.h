// One buffer of an allocator, as IMediaSample2. When its last reference goes, the sample returns
// to its allocator, which resets it for the next user.
#pragma once

#include <atomic>

#include "platform/media_type.h"
#include "platform/win32.h"

namespace kelto {

class CBaseAllocator;

class CMediaSample final : public IMediaSample2 {
 public:
  CMediaSample(CBaseAllocator* allocator, BYTE* buffer, LONG size);
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;
  ~CMediaSample();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
  LONG STDMETHODCALLTYPE GetSize() override { return size_; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync) override;
  HRESULT STDMETHODCALLTYPE IsPreroll() override;
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return actual_; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

  HRESULT STDMETHODCALLTYPE GetProperties(DWORD bytes, BYTE* properties) override;
  HRESULT STDMETHODCALLTYPE SetProperties(DWORD bytes, const BYTE* properties) override;

  // Clears what one use of the sample set, as it goes back to the free list.
  void ResetForReuse();
  BYTE* Buffer() const { return buffer_; }

 private:
  void SetFlag(DWORD flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }

  CBaseAllocator* allocator_;
  BYTE* buffer_;
  LONG size_;
  LONG actual_;      // a fresh sample counts as full
  DWORD flags_ = 0;  // AM_SAMPLE_* bits
  DWORD type_specific_flags_ = 0;
  DWORD stream_id_ = AM_STREAM_MEDIA;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME stop_ = 0;
  bool media_time_valid_ = false;
  LONGLONG media_start_ = 0;
  LONGLONG media_stop_ = 0;
  AM_MEDIA_TYPE* media_type_ = nullptr;  // in task memory, owned
  std::atomic<LONG> ref_count_ = 0;
};

}  // namespace kelto
