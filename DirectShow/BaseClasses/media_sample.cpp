/*
 * Represents one buffer of an allocator together with the times, flags and media type that
 * describe its contents. Setters record in flags_ or media_time_valid_ which stored values count,
 * and getters test that first. A sample is born with no reference: the allocator's GetBuffer takes
 * the first, and the last Release hands the sample to ReleaseBuffer, which resets it before
 * listing it as free. GetProperties and SetProperties carry much of the same state as one record.
 */
#include "DirectShow/BaseClasses/media_sample.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "DirectShow/BaseClasses/mem_allocator.h"
#include "DirectShow/BaseClasses/unknown.h"

namespace kelto {

CMediaSample::CMediaSample(CBaseAllocator* allocator, BYTE* buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size), actual_(size) {}

CMediaSample::~CMediaSample() { DeleteMediaType(media_type_); }

HRESULT STDMETHODCALLTYPE CMediaSample::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample || iid == IID_IMediaSample2) {
    return GetInterface(this, out);
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CMediaSample::AddRef() { return ++ref_count_; }

ULONG STDMETHODCALLTYPE CMediaSample::Release() {
  // The count is kept in a local because ReleaseBuffer may destroy this sample, when a decommit
  // was waiting for it, or let another thread reuse it.
  const LONG left = --ref_count_;
  if (left == 0) allocator_->ReleaseBuffer(this);
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = buffer_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!start || !stop) return E_POINTER;
  if (!(flags_ & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  if (!(flags_ & AM_SAMPLE_STOPVALID)) {
    // A sample without a stop time ends one unit after it starts, as callers expect.
    *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *stop = stop_;
  return S_OK;
}

// A null start clears both times, even with a stop given, and a start alone leaves the stop unset.
// After a start of 100 and a null stop, GetTime gives 100 and 101 with VFW_S_NO_STOP_TIME.
HRESULT STDMETHODCALLTYPE CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  SetFlag(AM_SAMPLE_TIMEVALID, start != nullptr);
  SetFlag(AM_SAMPLE_STOPVALID, start != nullptr && stop != nullptr);
  if (start) start_ = *start;
  if (start && stop) stop_ = *stop;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsSyncPoint() {
  return (flags_ & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetSyncPoint(BOOL sync) {
  SetFlag(AM_SAMPLE_SPLICEPOINT, sync != FALSE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsPreroll() {
  return (flags_ & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetPreroll(BOOL preroll) {
  SetFlag(AM_SAMPLE_PREROLL, preroll != FALSE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

// Gives a copy that the caller must free with DeleteMediaType; S_FALSE with a null pointer means
// that no new type is set.
HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (!(flags_ & AM_SAMPLE_TYPECHANGED) || !media_type_) return S_FALSE;
  try {
    *type = CreateMediaType(*media_type_);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  DeleteMediaType(std::exchange(media_type_, nullptr));
  SetFlag(AM_SAMPLE_TYPECHANGED, false);
  if (!type) return S_OK;
  try {
    media_type_ = CreateMediaType(*type);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Raised only once the copy exists, so after E_OUTOFMEMORY the sample reports no type change.
  SetFlag(AM_SAMPLE_TYPECHANGED, true);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsDiscontinuity() {
  return (flags_ & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  SetFlag(AM_SAMPLE_DATADISCONTINUITY, discontinuity != FALSE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (!start || !stop) return E_POINTER;
  if (!media_time_valid_) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = media_start_;
  *stop = media_stop_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
  media_time_valid_ = start && stop;
  if (media_time_valid_) {
    media_start_ = *start;
    media_stop_ = *stop;
  }
  return S_OK;
}

// The record is read and written only as far as the caller's size reaches.
HRESULT STDMETHODCALLTYPE CMediaSample::GetProperties(DWORD bytes, BYTE* properties) {
  if (!properties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES record{};
  // Tells the caller how much was filled in. A size of 16 gets the first 16 bytes, through
  // lActual, with cbData 16; a size above the record's is cut to it.
  record.cbData = std::min<DWORD>(bytes, sizeof record);
  record.dwTypeSpecificFlags = type_specific_flags_;
  record.dwSampleFlags = flags_;
  record.lActual = actual_;
  record.tStart = start_;
  record.tStop = stop_;
  record.dwStreamId = stream_id_;
  // Lent, not copied: the type stays the sample's and the pointer goes stale at the next
  // SetMediaType or reuse.
  record.pMediaType = (flags_ & AM_SAMPLE_TYPECHANGED) ? media_type_ : nullptr;
  record.pbBuffer = buffer_;
  record.cbBuffer = size_;
  std::memcpy(properties, &record, record.cbData);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetProperties(DWORD bytes, const BYTE* properties) {
  if (!properties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES record{};
  // The caller's record must reach at least through pMediaType, as the fields up to there are used
  // below.
  if (bytes < offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer) || bytes > sizeof record) {
    return E_INVALIDARG;
  }
  std::memcpy(&record, properties, bytes);
  // The length and buffer checks come before any change, so a record they refuse leaves the sample
  // as it was.
  if (record.lActual < 0 || record.lActual > size_) return VFW_E_BUFFER_OVERFLOW;
  // The buffer itself belongs to the allocator and cannot be swapped.
  if (bytes >= offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer) && record.pbBuffer &&
      record.pbBuffer != buffer_) {
    return E_INVALIDARG;
  }
  if (record.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    const HRESULT result = SetMediaType(record.pMediaType);
    if (FAILED(result)) return result;
  } else {
    SetMediaType(nullptr);
  }
  type_specific_flags_ = record.dwTypeSpecificFlags;
  // The type-changed bit comes from what SetMediaType left, not from the record, so a record with
  // the bit but no type leaves it clear.
  flags_ = (record.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | (flags_ & AM_SAMPLE_TYPECHANGED);
  actual_ = record.lActual;
  start_ = record.tStart;
  stop_ = record.tStop;
  stream_id_ = record.dwStreamId;
  return S_OK;
}

// start_ and stop_ keep their old values; the cleared flags are what marks them as unset.
void CMediaSample::ResetForReuse() {
  flags_ = 0;
  type_specific_flags_ = 0;
  stream_id_ = AM_STREAM_MEDIA;
  media_time_valid_ = false;
  actual_ = size_;
  DeleteMediaType(std::exchange(media_type_, nullptr));
}

}  // namespace kelto
