// SPDX-License-Identifier: Zlib
#include "workers.h"

#include <unistd.h>

#include <algorithm>

namespace unkwz {
// Clamps the thread count to the number of files and then up to one: 8 requested for 3 files gives
// 3, for none 1.
unsigned WorkerCount(unsigned requested, size_t files) {
  unsigned threads = requested;
  if (threads == 0) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    threads = cores > 0 ? static_cast<unsigned>(cores) : 1;
  }
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, files)));
}

}  // namespace unkwz
