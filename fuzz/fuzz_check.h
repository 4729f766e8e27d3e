// SPDX-License-Identifier: Zlib
// A failed property in a fuzz target: report it and abort, so libFuzzer (or
// the replay program) records the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace unkwz {
#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

}  // namespace unkwz
