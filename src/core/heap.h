// SPDX-License-Identifier: Zlib
// Every allocation of the library goes through these four functions, so that
// the buffer handed to the caller comes from the heap UNKWZ_Free returns it
// to, and so that a test build can make the k-th allocation fail.
#pragma once

#include <cstddef>

namespace unkwz {
void *HeapAlloc(size_t n);
void *HeapAllocZeroed(size_t n);
void *HeapRealloc(void *block, size_t n);
void HeapFree(void *block);

#ifdef UNKWZ_FAULT_INJECTION
// Test builds only: the allocation with number k (counted from 1 after the
// call) and every later one fail until the next call; k = 0 disables the
// injection. Returns the number of allocations made since the previous call.
unsigned long HeapFailFrom(unsigned long k);
#endif

}  // namespace unkwz
