/*
 * Wraps a derived class's settings in a versioned stream. Save writes the prefix and then calls
 * WriteToStream; Load parses the prefix into the file version before calling ReadFromStream, so
 * that method can already branch on it. The prefix passes through helpers that turn a short
 * transfer into an error.
 */
#include "DirectShow/BaseClasses/persist_stream.h"

#include <cstdio>
#include <cwchar>

namespace kelto {
namespace {

// Twelve units of 2 bytes are the 24 of kVersionPrefixBytes, so the two must change together.
constexpr int kPrefixChars = 12;

}  // namespace

CPersistStream::CPersistStream(IUnknown* /*owner*/, HRESULT* /*result*/) {}
CPersistStream::~CPersistStream() = default;

HRESULT ReadExactly(IStream* stream, void* data, ULONG bytes) {
  ULONG read = 0;
  const HRESULT result = stream->Read(data, bytes, &read);
  if (FAILED(result)) return result;
  return read == bytes ? S_OK : STG_E_READFAULT;
}

HRESULT WriteExactly(IStream* stream, const void* data, ULONG bytes) {
  ULONG written = 0;
  const HRESULT result = stream->Write(data, bytes, &written);
  if (FAILED(result)) return result;
  return written == bytes ? S_OK : STG_E_WRITEFAULT;
}

HRESULT STDMETHODCALLTYPE CPersistStream::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  // The extra zeroed unit terminates the text for wcstoul.
  wchar_t prefix[kPrefixChars + 1] = {};
  HRESULT result = ReadExactly(stream, prefix, kVersionPrefixBytes);
  if (FAILED(result)) return result;
  file_version_ = static_cast<DWORD>(std::wcstoul(prefix, nullptr, 10));
  result = ReadFromStream(stream);
  if (SUCCEEDED(result)) dirty_ = false;
  return result;
}

HRESULT STDMETHODCALLTYPE CPersistStream::Save(IStream* stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  char digits[kPrefixChars + 1];
  // Version 7 becomes ten zeros, a 7 and a space. The largest DWORD has ten digits, so the width
  // always holds; the terminator fills the thirteenth char and is not written.
  std::snprintf(digits, sizeof digits, "%011lu ", static_cast<unsigned long>(GetSoftwareVersion()));
  wchar_t prefix[kPrefixChars];
  for (int i = 0; i < kPrefixChars; ++i) prefix[i] = static_cast<wchar_t>(digits[i]);
  HRESULT result = WriteExactly(stream, prefix, kVersionPrefixBytes);
  if (FAILED(result)) return result;
  result = WriteToStream(stream);
  if (SUCCEEDED(result) && clear_dirty) dirty_ = false;
  return result;
}

HRESULT STDMETHODCALLTYPE CPersistStream::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = static_cast<ULONGLONG>(SizeMax()) + kVersionPrefixBytes;
  return S_OK;
}

}  // namespace kelto
