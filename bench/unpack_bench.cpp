// Song-data unpacking against zlib's inflate of the same song data.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "container/unpack.h"
#include "fixtures.h"
#include "paired.h"
#include "pack/lz77.h"
#include "pack/serialise.h"

namespace unkwz {
namespace {
struct SongDataFixture {
  std::vector<uint8_t> song_data;  // unpacked
  std::vector<uint8_t> packed;     // our coding
  std::vector<uint8_t> deflated;   // zlib, level 9
};

const SongDataFixture &Fixture() {
  static const SongDataFixture fixture = [] {
    SongDataFixture f;
    Song *song = MakeBigPatternSong(240, 32);
    f.song_data = SerialiseSongData(*song, 5);
    FreeSong(song);
    f.packed = CompressSongData(f.song_data.data(), f.song_data.size());
    uLongf bound = compressBound(f.song_data.size());
    f.deflated.resize(bound);
    if (compress2(f.deflated.data(), &bound, f.song_data.data(), f.song_data.size(), 9) != Z_OK) {
      std::fprintf(stderr, "zlib compress failed\n");
    }
    f.deflated.resize(bound);
    return f;
  }();
  return fixture;
}

// One-shot inflate into a buffer of the known size, as a decoder that knows
// the unpacked size would call it.
bool Inflate(const std::vector<uint8_t> &deflated, uint8_t *out, size_t size) {
  uLongf length = size;
  return uncompress(out, &length, deflated.data(), deflated.size()) == Z_OK && length == size;
}

void BM_UnpackSongData(benchmark::State &state) {
  const SongDataFixture &f = Fixture();
  const uint32_t size = static_cast<uint32_t>(f.song_data.size());
  std::vector<uint8_t> ours(size, 0), theirs(size, 0);
  // Both must give the song data back before their speed means anything.
  const UnpackResult check = UnpackSongData(ByteView{f.packed.data(), static_cast<uint32_t>(f.packed.size())}, ours.data(), size);
  if (check.status != Status::kOk || ours != f.song_data || !Inflate(f.deflated, theirs.data(), size) || theirs != f.song_data) {
    state.SkipWithError("song data does not round-trip");
    return;
  }
  PairedTimer timer;
  for (auto _ : state) {
    timer.Round(
        state,
        [&] {
          UnpackResult r = UnpackSongData(ByteView{f.packed.data(), static_cast<uint32_t>(f.packed.size())}, ours.data(), size);
          benchmark::DoNotOptimize(r);
          benchmark::ClobberMemory();
        },
        [&] {
          bool ok = Inflate(f.deflated, theirs.data(), size);
          benchmark::DoNotOptimize(ok);
          benchmark::ClobberMemory();
        });
  }
  timer.Report(state, size / 1e6);
  state.counters["unpacked_bytes"] = size;
  state.counters["packed_bytes"] = static_cast<double>(f.packed.size());
  state.counters["deflated_bytes"] = static_cast<double>(f.deflated.size());
}
BENCHMARK(BM_UnpackSongData)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
