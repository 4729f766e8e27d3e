// SPDX-License-Identifier: Zlib
// Reading and packing a module whose 255 sample headers all point at one
// block of 1 MB of PCM, against the same block as one sample: the shared
// data is decoded and stored once, so the ratio stays near 1 where a reader
// that decodes each header on its own pays 255 times.
#include <vector>

#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"
#include "paired.h"
#include "support/it_sharing_data.h"

namespace unkwz {
namespace {
void ReadAndPack(const std::vector<uint8_t> &file) {
  ModuleReadResult read = ReadModule(file.data(), static_cast<uint32_t>(file.size()));
  if (read.song == nullptr) return;
  ModulePackOptions options;
  options.codec = CodecChoice::kRaw;
  std::vector<uint8_t> kwz = PackModuleSong(*read.song, options, read.report);
  benchmark::DoNotOptimize(kwz.data());
  FreeSong(read.song);
}

void BM_SharedSampleData(benchmark::State &state) {
  constexpr uint32_t kLength = 1u << 20;
  const std::vector<uint8_t> shared = ItSharingData(255, kLength, 0), single = ItSharingData(1, kLength, 0);
  PairedTimer timer;
  for (auto _ : state) timer.Round(state, [&] { ReadAndPack(shared); }, [&] { ReadAndPack(single); });
  timer.Report(state, static_cast<double>(shared.size()));
}
BENCHMARK(BM_SharedSampleData)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
