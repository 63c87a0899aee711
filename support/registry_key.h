// One registry key, named by a root and a path, whose values are read and written one call at a
// time: each call opens the key, does its one piece of work and closes it again, so the object
// holds nothing between calls and sees what others wrote meanwhile.
#pragma once

#ifdef _WIN32
#include <cstdint>

#include "platform/win32.h"

namespace kelto {

class CXReg {
 public:
  static constexpr size_t kPathBytes = 256;         // a terminated path of at most 255 characters
  static constexpr uint32_t kPathCut = 0x8007007A;  // ERROR_INSUFFICIENT_BUFFER as an HRESULT

  // A null path names the root itself. A longer path is cut.
  CXReg(HKEY root, const char* path);
  CXReg(const CXReg&) = delete;
  CXReg& operator=(const CXReg&) = delete;
  virtual ~CXReg() = default;

  // 0 when the whole path fitted, else kPathCut.
  virtual uint32_t SetSubKey(const char* path);
  // Copies the path into `destination`, of kPathBytes, and gives the object's own.
  virtual const char* GetSubKey(char* destination) const;

  virtual bool DeleteValue(const char* name);
  // 0 when read; else the size that the read reported, or `size` when the key could not be opened.
  virtual uint32_t QueryValue(const char* name, void* buffer, uint32_t size) const;
  // Any value of at most 4 bytes, whatever its type, as a little-endian number; else `fallback`.
  virtual uint32_t QueryDWORD(const char* name, uint32_t fallback) const;
  // These create the key and the missing keys on its path.
  virtual bool SetString(const char* name, const char* text);
  virtual bool SetDWORD(const char* name, uint32_t value);

 private:
  bool SetValue(const char* name, const char* key_class, DWORD type, const BYTE* data, DWORD size);

  HKEY root_;
  char path_[kPathBytes];
};

}  // namespace kelto
#endif
