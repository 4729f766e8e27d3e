// SPDX-License-Identifier: Zlib
// Whole decodes: a large raw-sample song against copying its bytes, and the
// growth of the cost with pattern length, sample count and output size.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/decode_context.h"
#include "api/decode.h"
#include "container/track.h"
#include "fixtures.h"
#include "paired.h"
#include "unkwz.h"

namespace unkwz {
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

// Every cell of every pattern as the writers get them: the song parsed from
// the file, then each row of each channel read through the pattern reader
// and converted. No written format keeps all of a pattern of 65535 rows (IT
// stops at its 16-bit packed length, XM at 256 rows), so the whole decode
// would hide the cost of the rows past those limits.
uint32_t ReadEveryCell(const std::vector<uint8_t> &file) {
  DecodeContext ctx{};
  ctx.input = MakeInputView(file.data(), static_cast<uint32_t>(file.size()));
  Song *song = nullptr;
  if (ParseSong(ctx, &song) != Status::kOk) return 0;
  static PatternReader reader;  // 6 KiB of cursors: kept off the stack
  uint32_t notes = 0;
  for (uint32_t p = 0; p < song->header.num_patterns; ++p) {
    PatternReaderInit(reader, *song, p);
    for (uint32_t r = 0; r < song->pattern_rows[p]; ++r) {
      for (uint32_t c = 0; c < song->header.num_channels; ++c) notes += PatternReaderCell(reader, r, c).note != 0;
    }
  }
  FreeSong(song);
  return notes;
}

void BM_ScalingRows(benchmark::State &state) {
  const uint32_t rows = static_cast<uint32_t>(state.range(0));
  Song *song = MakeLongPatternSong(rows);
  const std::vector<uint8_t> file = PackRaw(*song);
  FreeSong(song);
  // Notes on every fourth row of each of the 8 channels, but for one row in
  // four that holds an effect instead.
  if (ReadEveryCell(file) == 0) {
    state.SkipWithError("the song does not parse");
    return;
  }
  BestTimer timer;
  for (auto _ : state) timer.Round(state, [&] { benchmark::DoNotOptimize(ReadEveryCell(file)); });
  state.counters["units"] = rows;
  state.counters["per_unit_ns"] = 1e9 * timer.best() / rows;
}
BENCHMARK(BM_ScalingRows)->Name("BM_Scaling/rows")
    ->Arg(64)->Arg(512)->Arg(4096)->Arg(32768)->Arg(65535)
    ->UseManualTime()->MinTime(0.1);

void BM_ScalingSamples(benchmark::State &state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  Song *song = MakeManySamplesSong(count);
  const std::vector<uint8_t> file = PackRaw(*song);
  FreeSong(song);
  if (DecodeOnce(file).status != UNKWZ_RESULT_OK) {
    state.SkipWithError("the song does not decode");
    return;
  }
  BestTimer timer;
  for (auto _ : state) timer.Round(state, [&] { benchmark::DoNotOptimize(DecodeOnce(file)); });
  state.counters["units"] = count;
  state.counters["per_unit_ns"] = 1e9 * timer.best() / count;
}
BENCHMARK(BM_ScalingSamples)->Name("BM_Scaling/samples")
    ->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)
    ->UseManualTime()->MinTime(0.1);

// Per output byte, and against the copy floor at the same size: from 100 KB
// to 100 MB the bytes move from the caches to main memory, which changes
// the cost per byte of any code that touches them, the floor's included.
void BM_ScalingBytes(benchmark::State &state) {
  Song *song = MakeRawSampleSong(static_cast<uint64_t>(state.range(0)));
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
  timer.Report(state, check.length);
  state.counters["units"] = check.length;
  state.counters["per_unit_ns"] = 1e9 / state.counters["subject_rate"];
}
BENCHMARK(BM_ScalingBytes)->Name("BM_Scaling/bytes")
    ->Arg(100000)->Arg(1000000)->Arg(10000000)->Arg(100000000)
    ->UseManualTime()->MinTime(0.3);
}  // namespace

}  // namespace unkwz
