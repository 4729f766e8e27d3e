// SPDX-License-Identifier: Zlib
// Pattern cells written per second: the writer of every format over the
// patterns of the other encoder's pattern-heavy song, once as stored (nearly
// every channel of every pattern its own track) and once with the pattern
// channels sharing a few tracks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "api/decode.h"
#include "container/parser.h"
#include "container/track.h"
#include "core/decode_context.h"
#include "fixtures.h"
#include "paired.h"
#include "writers/writers.h"

namespace unkwz {
namespace {
struct FormatCase {
  ModuleFormat format;
  uint32_t flags;         // the song flag that selects the writer
  uint32_t max_rows;      // rows a pattern of the format keeps (0: all)
  uint32_t max_channels;  // channels it keeps
};

constexpr FormatCase kFormats[] = {
    {ModuleFormat::kXm, 0, 256, 64},
    {ModuleFormat::kIt, SONG_FLAG_IT, 0, 64},
    {ModuleFormat::kS3m, SONG_FLAG_S3M, 64, 32},
    {ModuleFormat::kMod, SONG_FLAG_MOD, 64, 99},
    {ModuleFormat::kMtm, SONG_FLAG_MTM, 64, 32},
};

// The song of patterns.xm.kwz without its samples' data (skipped), tracks
// prepared as a decode prepares them.
Song *LoadPatternSong(const std::vector<uint8_t> &file) {
  DecodeContext ctx{};
  ctx.input = MakeInputView(file.data(), static_cast<uint32_t>(file.size()));
  ctx.skip_samples = true;
  Song *song = nullptr;
  if (ParseSong(ctx, &song) != Status::kOk) return nullptr;
  for (uint32_t t = 0; t < song->header.num_tracks; ++t) {
    TrackData &track = song->track_data[t];
    if (track.data != nullptr) track.length = DropEventsWithoutRows(track.data, track.length);
  }
  return song;
}

// Cells a writer reads and writes: every kept row of every kept channel of
// every pattern (MTM: of every track).
double CellsWritten(const Song &song, const FormatCase &f) {
  // MTM stores tracks, not patterns: 64 rows of each track but the empty 0.
  if (f.format == ModuleFormat::kMtm) return 64.0 * (song.header.num_tracks - 1);
  double cells = 0;
  const uint32_t channels = std::min<uint32_t>(song.header.num_channels, f.max_channels);
  for (uint32_t p = 0; p < song.header.num_patterns; ++p) {
    const uint32_t rows = f.max_rows == 0 ? song.pattern_rows[p] : std::min<uint32_t>(song.pattern_rows[p], f.max_rows);
    cells += static_cast<double>(rows) * channels;
  }
  return cells;
}

void BM_PatternCells(benchmark::State &state, size_t format_index, bool shared) {
  const FormatCase &f = kFormats[format_index];
  const std::vector<uint8_t> file = ReadBenchData("patterns.xm.kwz");
  Song *song = LoadPatternSong(file);
  if (song == nullptr) {
    state.SkipWithError("the song does not parse");
    return;
  }
  song->header.flags = (song->header.flags & ~(SONG_FLAG_IT | SONG_FLAG_S3M | SONG_FLAG_MOD | SONG_FLAG_MTM)) | f.flags;
  if (shared) {
    // Sixteen tracks for the whole song, channel by channel.
    const uint32_t channels = song->header.num_channels;
    for (uint32_t p = 0; p < song->header.num_patterns; ++p) {
      for (uint32_t c = 0; c < channels; ++c) song->pattern_tracks[p * channels + c] = static_cast<uint16_t>((p + c) % 16);
    }
  }
  BestTimer timer;
  for (auto _ : state) {
    timer.Round(state, [&] {
      DecodeContext ctx{};
      ctx.song = song;
      WriteModule(ctx);
      benchmark::DoNotOptimize(ctx.output.length);
      OutputRelease(ctx.output);
    });
  }
  const double cells = CellsWritten(*song, f);
  state.counters["cells"] = cells;
  state.counters["per_unit_ns"] = 1e9 * timer.best() / cells;
  FreeSong(song);
}

#define UNKWZ_PATTERN_BENCH(name, index)                                                                     \
  BENCHMARK_CAPTURE(BM_PatternCells, name/distinct, index, false)->UseManualTime()->MinTime(0.3)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_PatternCells, name/shared, index, true)->UseManualTime()->MinTime(0.3)->Unit(benchmark::kMillisecond)
UNKWZ_PATTERN_BENCH(xm, 0);
UNKWZ_PATTERN_BENCH(it, 1);
UNKWZ_PATTERN_BENCH(s3m, 2);
UNKWZ_PATTERN_BENCH(mod, 3);
UNKWZ_PATTERN_BENCH(mtm, 4);
}  // namespace

}  // namespace unkwz
