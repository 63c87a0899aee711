// Stand-ins for the few basic Windows types and calls that the engine uses.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using BOOL = int;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// The fields fill 16 bytes without padding, so the GUID keeps its size inside the packed wave
// formats.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  std::array<uint8_t, 8> Data4;

  bool operator==(const GUID&) const = default;
};

struct IUnknown {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

// Returns null on failure, which AllocateTaskMemory turns into std::bad_alloc.
inline void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes); }
inline void CoTaskMemFree(void* block) { std::free(block); }

using CRITICAL_SECTION = std::recursive_mutex;
// Nothing to do here or in the deletion: the mutex is set up and torn down with the object that
// holds it.
inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
// The owning thread may enter again without blocking, but must leave as many times as it entered.
inline void EnterCriticalSection(CRITICAL_SECTION* section) { section->lock(); }
inline BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return section->try_lock(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* section) { section->unlock(); }
