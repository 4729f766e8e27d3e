// SPDX-License-Identifier: Zlib
// Decoding a folder of files on N threads against one thread. Each thread
// runs its own decode with its own context, as the command line's batch mode
// does; the public entry point would serialise them on its lock.
#include <atomic>
#include <thread>
#include <vector>

#include "api/decode.h"
#include "fixtures.h"
#include "paired.h"

namespace unkwz {
namespace {
constexpr uint32_t kFiles = 200;

uint32_t BatchThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : (cores < 8 ? cores : 8);
}

void DecodeAll(const std::vector<std::vector<uint8_t>> &files, uint32_t threads) {
  std::atomic<uint32_t> next{0};
  auto worker = [&] {
    for (uint32_t i; (i = next.fetch_add(1)) < files.size();) {
      DecodeContext ctx{};
      const Status status = DecodeKwz(ctx, files[i].data(), static_cast<uint32_t>(files[i].size()), 0);
      if (status == Status::kOk) OutputRelease(ctx.output);
    }
  };
  std::vector<std::thread> pool;
  for (uint32_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread &t : pool) t.join();
}

void BM_BatchThreads(benchmark::State &state) {
  const std::vector<std::vector<uint8_t>> files = MakeBatchFiles(kFiles);
  const uint32_t threads = BatchThreads();
  PairedTimer timer;
  for (auto _ : state) {
    timer.Round(state, [&] { DecodeAll(files, threads); }, [&] { DecodeAll(files, 1); });
  }
  timer.Report(state, kFiles);
  state.counters["threads"] = threads;
}
BENCHMARK(BM_BatchThreads)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
