// Memory for the small objects that the streaming path makes and drops for every access unit: the
// counted access units, their views into a packet, the packets. A block given back waits on a list
// of blocks of its size for the next object of that size, so that once the first few are made no
// access unit goes to the heap, whose every call takes a lock (and under Wine a trip through its
// free lists). Blocks are taken and given back on any thread.
#pragma once

#include <cstddef>

namespace kelto {

// Under the address sanitizer the heap serves every block, so that an object used after its last
// holder let go is still caught.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELTO_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KELTO_UNDER_ADDRESS_SANITIZER)
inline constexpr bool kBlocksAreRecycled = false;
#else
inline constexpr bool kBlocksAreRecycled = true;
#endif

// A block of at least `bytes`, aligned as operator new aligns; throws std::bad_alloc as it does.
void* TakeRecycledBlock(size_t bytes);

// Gives back a block that TakeRecycledBlock handed out for the same `bytes`.
void GiveBackRecycledBlock(void* block, size_t bytes) noexcept;

}  // namespace kelto
