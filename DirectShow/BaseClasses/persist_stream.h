// IPersistStream for a filter that saves its settings in the graph's stream. The stream holds a
// version prefix (the software version as twelve UTF-16 code units, eleven decimal digits and a
// space, 24 bytes) and then what WriteToStream writes. The derived class supplies the IUnknown
// methods (KELTO_DECLARE_IUNKNOWN of its CUnknown) and GetClassID.
#pragma once

#include "platform/win32.h"

namespace kelto {

class CPersistStream : public IPersistStream {
 public:
  static constexpr ULONG kVersionPrefixBytes = 24;

  CPersistStream(IUnknown* owner, HRESULT* result);
  virtual ~CPersistStream();

  HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;

  virtual HRESULT WriteToStream(IStream* stream) = 0;
  virtual HRESULT ReadFromStream(IStream* stream) = 0;
  // The most that WriteToStream writes.
  virtual int SizeMax() = 0;
  virtual DWORD GetSoftwareVersion() { return 0; }

  void SetDirty(bool dirty) { dirty_ = dirty; }
  // The version that the last Load read from its prefix.
  DWORD FileVersion() const { return file_version_; }

 private:
  bool dirty_ = false;
  DWORD file_version_ = 0;
};

// Reads or writes exactly `bytes`, or fails (a short stream is STG_E_READFAULT).
HRESULT ReadExactly(IStream* stream, void* data, ULONG bytes);
HRESULT WriteExactly(IStream* stream, const void* data, ULONG bytes);

}  // namespace kelto
