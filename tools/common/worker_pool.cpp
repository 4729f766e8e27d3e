// SPDX-License-Identifier: Zlib
// The pool of threads of a batch (the count is in workers.cpp).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include "reporter.h"
#include "workers.h"

namespace unkwz {
void RunWorkers(size_t count, unsigned threads, const std::function<void(size_t)> &work, Reporter &reporter) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::mutex done_lock;
  std::condition_variable done_signal;

  auto run = [&] {
    for (size_t i = next++; i < count; i = next++) {
      work(i);
      reporter.Tick();
      // Only the last file wakes the waiting thread, which otherwise looks
      // every 100 ms: a wake-up per file made every worker queue on the lock.
      if (++finished == count) {
        std::lock_guard<std::mutex> hold(done_lock);
        done_signal.notify_one();
      }
    }
  };
  if (threads <= 1) {
    run();
    return;
  }
#ifdef M_MMAP_THRESHOLD
  // Each file's buffers would otherwise be mapped and unmapped afresh, and
  // with many threads the page faults and unmappings queue on the process's
  // one memory-map lock. Kept in the heap, the next file reuses them.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(run);
  {
    std::unique_lock<std::mutex> hold(done_lock);
    while (finished < count) {
      done_signal.wait_for(hold, std::chrono::milliseconds(100));
      hold.unlock();
      reporter.Tick();
      hold.lock();
    }
  }
  for (std::thread &worker : pool) worker.join();
}

}  // namespace unkwz
