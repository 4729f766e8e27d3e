// SPDX-License-Identifier: Zlib
// How many threads a batch uses, and the pool that runs it.
#pragma once

#include <cstddef>
#include <functional>

namespace unkwz {
class Reporter;

// `requested` (-j), or one per online core when 0; never more than there
// are files, and at least one.
unsigned WorkerCount(unsigned requested, size_t files);

// The most -j takes in both programs: more threads only add memory, since
// every one holds a whole file.
constexpr unsigned kMaxJobs = 256;

// Runs `work(i)` for every i below `count` on `threads` threads (1: one
// after another on this thread), taking the files in input order; this
// thread keeps the reporter's progress line moving meanwhile.
void RunWorkers(size_t count, unsigned threads, const std::function<void(size_t)> &work, Reporter &reporter);

}  // namespace unkwz
