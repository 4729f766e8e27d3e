// SPDX-License-Identifier: Zlib
// Reading and packing a module whose 255 sample headers all point at one
// block of 1 MB of PCM, against the same block as one sample: the shared
// data is decoded and stored once, so the ratio stays near 1 where a reader
// that decodes each header on its own pays 255 times.
#include <cstring>
#include <vector>

#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"
#include "paired.h"

namespace unkwz {
namespace {
void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { Put16(b, at, v), Put16(b, at + 2, v >> 16); }

// A sample-mode IT file of `count` sample headers, each pointing at the
// same `length` bytes of 8-bit PCM, and one pattern playing the first.
std::vector<uint8_t> ItSharingOneBlock(uint32_t count, uint32_t length) {
  std::vector<uint8_t> f(0xC0, 0);
  std::memcpy(f.data(), "IMPM", 4);
  Put16(f, 0x20, 2), Put16(f, 0x24, count), Put16(f, 0x26, 1);
  Put16(f, 0x28, 0x0214), Put16(f, 0x2A, 0x0214), Put16(f, 0x2C, 0x0009);
  f[0x30] = 128, f[0x31] = 48, f[0x32] = 6, f[0x33] = 125, f[0x34] = 128;
  for (int c = 0; c < 64; ++c) f[0x40 + c] = 32, f[0x80 + c] = 64;
  f.push_back(0), f.push_back(255);
  const size_t pointers = f.size();
  f.resize(f.size() + 4 * (count + 1), 0);
  const size_t headers = f.size();
  f.resize(headers + 80 * count, 0);
  Put32(f, pointers + 4 * count, static_cast<uint32_t>(f.size()));
  const uint8_t pattern[] = {5 + 63, 0, 64, 0, 0, 0, 0, 0, 0x81, 0x03, 60, 1, 0};
  f.insert(f.end(), pattern, pattern + sizeof pattern);
  f.resize(f.size() + 63, 0);
  const size_t data = f.size();
  for (uint32_t k = 0; k < length; ++k) f.push_back(static_cast<uint8_t>(k * 7 ^ k >> 5));
  for (uint32_t s = 0; s < count; ++s) {
    const size_t h = headers + 80 * s;
    Put32(f, pointers + 4 * s, static_cast<uint32_t>(h));
    std::memcpy(f.data() + h, "IMPS", 4);
    f[h + 0x11] = 64, f[h + 0x12] = 0x01, f[h + 0x13] = 64, f[h + 0x2E] = 0x01;
    Put32(f, h + 0x30, length);
    Put32(f, h + 0x3C, 8363);
    Put32(f, h + 0x48, static_cast<uint32_t>(data));
  }
  return f;
}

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
  const std::vector<uint8_t> shared = ItSharingOneBlock(255, kLength), single = ItSharingOneBlock(1, kLength);
  PairedTimer timer;
  for (auto _ : state) timer.Round(state, [&] { ReadAndPack(shared); }, [&] { ReadAndPack(single); });
  timer.Report(state, static_cast<double>(shared.size()));
}
BENCHMARK(BM_SharedSampleData)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
