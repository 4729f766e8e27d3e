// Whole decodes: a large raw-sample song against copying its bytes, and the
// growth of the cost with pattern length, sample count and output size.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "fixtures.h"
#include "paired.h"
#include "unkwz.h"

namespace {
struct DecodeResult {
  int status;
  uint32_t length;
};

// Through the public entry point, releasing the module file as a host does.
DecodeResult DecodeOnce(const std::vector<uint8_t> &file) {
  void *data = const_cast<uint8_t *>(file.data());
  uint32_t length = static_cast<uint32_t>(file.size());
  const int status = UNKWZ_Decode(&data, &length, 0);
  if (status == UNKWZ_RESULT_OK) UNKWZ_Free(data);
  return {status, length};
}

// The floor of a decode: reading every input byte once and writing every
// output byte once, each into fresh memory from the same heap, as the
// decode's own buffers are.
void CopyFloor(const std::vector<uint8_t> &file, uint32_t output_length) {
  auto *in_copy = static_cast<uint8_t *>(std::malloc(file.size()));
  std::memcpy(in_copy, file.data(), file.size());
  auto *out_copy = static_cast<uint8_t *>(std::malloc(output_length));
  // The output's bytes come from the input's, as a raw sample's do.
  for (uint32_t done = 0; done < output_length;) {
    const uint32_t chunk = static_cast<uint32_t>(output_length - done < file.size() ? output_length - done : file.size());
    std::memcpy(out_copy + done, in_copy, chunk);
    done += chunk;
  }
  benchmark::DoNotOptimize(in_copy);
  benchmark::DoNotOptimize(out_copy);
  benchmark::ClobberMemory();
  std::free(out_copy);
  std::free(in_copy);
}

void BM_DecodeRawSong(benchmark::State &state) {
  Song *song = MakeRawSampleSong(48u << 20);
  const std::vector<uint8_t> file = PackRaw(*song);
  FreeSong(song);
  const DecodeResult check = DecodeOnce(file);
  if (check.status != UNKWZ_RESULT_OK) {
    state.SkipWithError("the song does not decode");
    return;
  }
  PairedTimer timer;
  for (auto _ : state) {
    timer.Round(state, [&] { benchmark::DoNotOptimize(DecodeOnce(file)); }, [&] { CopyFloor(file, check.length); });
  }
  timer.Report(state, check.length / 1e6);
  state.counters["input_bytes"] = static_cast<double>(file.size());
  state.counters["output_bytes"] = check.length;
}
BENCHMARK(BM_DecodeRawSong)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

// ---- scaling ------------------------------------------------------------

enum Axis { kRows, kSamples, kBytes };

std::vector<uint8_t> MakeScalingFile(Axis axis, int64_t size) {
  Song *song = nullptr;
  switch (axis) {
    case kRows: song = MakeLongPatternSong(static_cast<uint32_t>(size)); break;
    case kSamples: song = MakeManySamplesSong(static_cast<uint32_t>(size)); break;
    case kBytes: song = MakeRawSampleSong(static_cast<uint64_t>(size)); break;
  }
  std::vector<uint8_t> file = PackRaw(*song);
  FreeSong(song);
  return file;
}

void BM_Scaling(benchmark::State &state, Axis axis) {
  const int64_t size = state.range(0);
  const std::vector<uint8_t> file = MakeScalingFile(axis, size);
  const DecodeResult check = DecodeOnce(file);
  if (check.status != UNKWZ_RESULT_OK) {
    state.SkipWithError("the song does not decode");
    return;
  }
  BestTimer timer;
  for (auto _ : state) timer.Round(state, [&] { benchmark::DoNotOptimize(DecodeOnce(file)); });
  // Per unit of the axis; the byte axis counts output bytes.
  const double units = axis == kBytes ? check.length : static_cast<double>(size);
  state.counters["units"] = units;
  state.counters["best_s"] = timer.best();
  state.counters["per_unit_ns"] = 1e9 * timer.best() / units;
}
BENCHMARK_CAPTURE(BM_Scaling, rows, kRows)
    ->Arg(64)->Arg(512)->Arg(4096)->Arg(32768)->Arg(65535)
    ->UseManualTime()->MinTime(0.1);
BENCHMARK_CAPTURE(BM_Scaling, samples, kSamples)
    ->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)
    ->UseManualTime()->MinTime(0.1);
BENCHMARK_CAPTURE(BM_Scaling, bytes, kBytes)
    ->Arg(100000)->Arg(1000000)->Arg(10000000)->Arg(100000000)
    ->UseManualTime()->MinTime(0.3);
}  // namespace
