// SPDX-License-Identifier: Zlib
// How many threads a batch uses.
#pragma once

#include <cstddef>

namespace unkwz {
// `requested` (-j), or one per online core when 0; never more than there
// are files, and at least one.
unsigned WorkerCount(unsigned requested, size_t files);

}  // namespace unkwz
