// Counts every allocation through operator new of the test program that links it, so that a test
// can hold a streaming path to allocating nothing once it is under way. ThreadSanitizer's runtime
// has an operator new of its own, so such a program is not built under it.
#pragma once

#include <cstddef>

namespace kelto::testing {

// Allocations through operator new so far, on every thread.
size_t AllocationCount();

}  // namespace kelto::testing
