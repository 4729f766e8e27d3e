// SPDX-License-Identifier: Zlib
#include "core/heap.h"

#include <cstdlib>

#ifdef UNKWZ_FAULT_INJECTION
#include <atomic>
#endif

namespace unkwz {

#ifdef UNKWZ_FAULT_INJECTION
namespace {
// Wraps the C allocator so that a test build can count the three allocating calls and refuse them
// from a chosen number on; elsewhere the check is constantly false.
std::atomic<unsigned long> g_allocations{0};
std::atomic<unsigned long> g_fail_from{0};

bool InjectFailure() {
  const unsigned long number = ++g_allocations;
  const unsigned long fail_from = g_fail_from.load();
  return fail_from != 0 && number >= fail_from;
}
}  // namespace

unsigned long HeapFailFrom(unsigned long k) {
  g_fail_from = k;
  return g_allocations.exchange(0);
}
#else
namespace {
constexpr bool InjectFailure() { return false; }
}  // namespace
#endif

void *HeapAlloc(size_t n) {
  if (InjectFailure()) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

void *HeapAllocZeroed(size_t n) {
  if (InjectFailure()) return nullptr;
  return std::calloc(n == 0 ? 1 : n, 1);
}

void *HeapRealloc(void *block, size_t n) {
  if (InjectFailure()) return nullptr;
  // A refusal above leaves the old block valid and still the caller's. Size 0 becomes 1 because
  // realloc to 0 may free the block and return null.
  return std::realloc(block, n == 0 ? 1 : n);
}

void HeapFree(void *block) { std::free(block); }

}  // namespace unkwz
