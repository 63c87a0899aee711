/*
 * Gives each sample a memory region of its own with the buffer pushed up against a trailing
 * no-access page, and keeps the region's base in regions_, because VirtualFree takes that address
 * and not the buffer's.
 */
#include "tools/guard_allocator.h"

#include <new>

namespace kelto {

GuardPageAllocator::GuardPageAllocator()
    : CBaseAllocator(L"guard page allocator", nullptr, nullptr) {}

GuardPageAllocator::~GuardPageAllocator() {
  Decommit();
  Free();
}

ComPtr<IMemAllocator> GuardPageAllocator::Create() {
  auto* allocator = new GuardPageAllocator();
  allocator->NonDelegatingAddRef();
  return ComPtr<IMemAllocator>::Adopt(allocator);
}

HRESULT GuardPageAllocator::Alloc() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  const size_t used = static_cast<size_t>(properties_.cbPrefix) + properties_.cbBuffer;
  const size_t pages = (used + page - 1) / page;
  for (LONG i = 0; i < properties_.cBuffers; ++i) {
    auto* region = static_cast<BYTE*>(
        VirtualAlloc(nullptr, (pages + 1) * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!region) {
      Free();
      return E_OUTOFMEMORY;
    }
    regions_.push_back(region);
    DWORD old = 0;
    VirtualProtect(region + pages * page, page, PAGE_NOACCESS, &old);
    // With 4096-byte pages, no prefix and a 5000-byte buffer, pages is 2: the guard page starts at
    // 8192 and the buffer at 3192, so its last byte is 8191.
    BYTE* buffer = region + pages * page - properties_.cbBuffer;
    samples_.push_back(std::make_unique<CMediaSample>(this, buffer, properties_.cbBuffer));
  }
  return S_OK;
}

void GuardPageAllocator::Free() {
  // The samples point into the regions, so they go first.
  samples_.clear();
  for (BYTE* region : regions_) VirtualFree(region, 0, MEM_RELEASE);
  regions_.clear();
}

}  // namespace kelto
