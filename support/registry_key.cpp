#include "support/registry_key.h"

#ifdef _WIN32
#include <cstring>
#include <memory>
#include <type_traits>

namespace kelto {
namespace {

// Copies at most kPathBytes - 1 characters and terminates; true when all of `path` fitted.
bool CopyPath(char* destination, const char* path) {
  const size_t length = path ? strnlen(path, CXReg::kPathBytes) : 0;
  const size_t kept = length < CXReg::kPathBytes ? length : CXReg::kPathBytes - 1;
  if (kept > 0) std::memcpy(destination, path, kept);
  destination[kept] = '\0';
  return kept == length;
}

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using OpenKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

OpenKey Open(HKEY root, const char* path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, access, &key) != ERROR_SUCCESS) return nullptr;
  return OpenKey(key);
}

}  // namespace

CXReg::CXReg(HKEY root, const char* path) : root_(root) { CopyPath(path_, path); }

uint32_t CXReg::SetSubKey(const char* path) { return CopyPath(path_, path) ? 0 : kPathCut; }

const char* CXReg::GetSubKey(char* destination) const {
  CopyPath(destination, path_);
  return path_;
}

bool CXReg::DeleteValue(const char* name) {
  if (!name) return false;
  const OpenKey key = Open(root_, path_, KEY_SET_VALUE);
  return key && RegDeleteValueA(key.get(), name) == ERROR_SUCCESS;
}

uint32_t CXReg::QueryValue(const char* name, void* buffer, uint32_t size) const {
  const OpenKey key = Open(root_, path_, KEY_QUERY_VALUE);
  if (!key) return size;
  DWORD length = size;
  const LONG result =
      RegQueryValueExA(key.get(), name, nullptr, nullptr, static_cast<BYTE*>(buffer), &length);
  return result == ERROR_SUCCESS ? 0 : length;
}

uint32_t CXReg::QueryDWORD(const char* name, uint32_t fallback) const {
  const OpenKey key = Open(root_, path_, KEY_QUERY_VALUE);
  if (!key) return fallback;
  BYTE bytes[4] = {};
  DWORD length = sizeof bytes;
  if (RegQueryValueExA(key.get(), name, nullptr, nullptr, bytes, &length) != ERROR_SUCCESS) {
    return fallback;
  }
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

bool CXReg::SetString(const char* name, const char* text) {
  return text && SetValue(name, "REG_SZ", REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

bool CXReg::SetDWORD(const char* name, uint32_t value) {
  return SetValue(name, "REG_DWORD", REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                  sizeof value);
}

// A failed write leaves the key as it was; nothing is undone.
bool CXReg::SetValue(const char* name, const char* key_class, DWORD type, const BYTE* data,
                     DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root_, path_, 0, const_cast<char*>(key_class), REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool written = RegSetValueExA(key, name, 0, type, data, size) == ERROR_SUCCESS;
  return RegCloseKey(key) == ERROR_SUCCESS && written;
}

}  // namespace kelto
#endif
