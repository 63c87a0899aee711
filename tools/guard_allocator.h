// An allocator whose every buffer ends at an inaccessible page, so that a write or read past the
// end of a buffer faults at once instead of corrupting a neighbour.
#pragma once

#include <vector>

#include "DirectShow/BaseClasses/mem_allocator.h"

namespace kelto {

class GuardPageAllocator final : public CBaseAllocator {
 public:
  GuardPageAllocator();
  ~GuardPageAllocator() override;

  // A new allocator with one reference for the caller.
  static ComPtr<IMemAllocator> Create();

 protected:
  HRESULT Alloc() override;
  void Free() override;

 private:
  std::vector<BYTE*> regions_;
};

}  // namespace kelto
