// SPDX-License-Identifier: Zlib
#include "workers.h"

#include <algorithm>

#include "platform.h"

namespace unkwz {
// Bounds the thread count by the files: 8 requested for 3 give 3, and 0 files still give 1.
unsigned WorkerCount(unsigned requested, size_t files) {
  unsigned threads = requested;
  if (threads == 0) threads = OnlineCores();
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, files)));
}

}  // namespace unkwz
