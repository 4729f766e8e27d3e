// SPDX-License-Identifier: Zlib
// The benchmarks measure the decoder's own work, so every iteration gets
// memory that is already mapped: nothing is handed back to the kernel and
// nothing is mapped apart from the heap. Left to itself, glibc maps blocks
// above its mmap threshold (which it moves up to 32 MB) afresh for every
// iteration and unmaps them on release, so large outputs would pay a page
// fault per 4 KiB on every run and small ones would not: the cost per byte
// would follow the allocator rather than the decoder. (On this kind of
// virtual machine a first touch of a page costs some microseconds, more than
// copying the page; a host's first decode of a file pays it once.)
#include <malloc.h>

namespace unkwz {
namespace {
[[maybe_unused]] const bool kRegimeSet = [] {
  return mallopt(M_MMAP_MAX, 0) == 1 && mallopt(M_TRIM_THRESHOLD, -1) == 1;
}();
}  // namespace

}  // namespace unkwz
