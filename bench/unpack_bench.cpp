// SPDX-License-Identifier: Zlib
// Song-data unpacking against zlib's inflate of the same song data.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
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

SongDataFixture MakeFixture(std::vector<uint8_t> song_data, std::vector<uint8_t> packed) {
  SongDataFixture f;
  f.song_data = std::move(song_data);
  f.packed = std::move(packed);
  uLongf bound = compressBound(f.song_data.size());
  f.deflated.resize(bound);
  if (compress2(f.deflated.data(), &bound, f.song_data.data(), f.song_data.size(), 9) != Z_OK) {
    std::fprintf(stderr, "zlib compress failed\n");
  }
  f.deflated.resize(bound);
  return f;
}

// Our own packer's coding of a big pattern song.
const SongDataFixture &OwnFixture() {
  static const SongDataFixture fixture = [] {
    Song *song = MakeBigPatternSong(240, 32);
    std::vector<uint8_t> song_data = SerialiseSongData(*song, 5);
    FreeSong(song);
    std::vector<uint8_t> packed = CompressSongData(song_data.data(), song_data.size());
    return MakeFixture(std::move(song_data), std::move(packed));
  }();
  return fixture;
}

// The packed song data of a file from the other encoder, unpacked once by
// our decoder for the reference bytes (the round trip through zlib then
// checks every later run against them).
SongDataFixture SharedFixture(const char *name) {
  const std::vector<uint8_t> file = ReadBenchData(name);
  if (file.size() < 12) return {};
  const uint8_t version = file[3];
  const uint32_t header = version < 5 ? 8 : 12;
  const uint32_t size = static_cast<uint32_t>(file[4]) | (static_cast<uint32_t>(file[5]) << 8) |
                        (static_cast<uint32_t>(file[6]) << 16) | (static_cast<uint32_t>(file[7]) << 24);
  std::vector<uint8_t> packed(file.begin() + header, file.end());
  std::vector<uint8_t> song_data(size, 0);
  const UnpackResult r = UnpackSongData(ByteView{packed.data(), static_cast<uint32_t>(packed.size())}, song_data.data(), size);
  if (r.status != Status::kOk) return {};
  packed.resize(r.consumed);
  return MakeFixture(std::move(song_data), std::move(packed));
}

const SongDataFixture &Fixture(const std::string &which) {
  static const std::map<std::string, SongDataFixture> fixtures = [] {
    std::map<std::string, SongDataFixture> m;
    m["ours"] = OwnFixture();
    m["patterns"] = SharedFixture("patterns.xm.kwz");
    m["samples"] = SharedFixture("samples-delta.xm.kwz");
    return m;
  }();
  return fixtures.at(which);
}

// One-shot inflate into a buffer of the known size, as a decoder that knows
// the unpacked size would call it.
bool Inflate(const std::vector<uint8_t> &deflated, uint8_t *out, size_t size) {
  uLongf length = size;
  return uncompress(out, &length, deflated.data(), deflated.size()) == Z_OK && length == size;
}

void BM_UnpackSongData(benchmark::State &state, const char *which) {
  const SongDataFixture &f = Fixture(which);
  if (f.song_data.empty()) {
    state.SkipWithError("no song data");
    return;
  }
  const uint32_t size = static_cast<uint32_t>(f.song_data.size());
  std::vector<uint8_t> ours(size, 0), theirs(size, 0);
  // Both must give the song data back before their speed means anything.
  const UnpackResult check = UnpackSongData(ByteView{f.packed.data(), static_cast<uint32_t>(f.packed.size())}, ours.data(), size);
  if (check.status != Status::kOk || ours != f.song_data || !Inflate(f.deflated, theirs.data(), size) || theirs != f.song_data) {
    state.SkipWithError("song data does not round-trip");
    return;
  }
  RunPaired(
      state, size / 1e6,
      [&] {
        UnpackResult r = UnpackSongData(ByteView{f.packed.data(), static_cast<uint32_t>(f.packed.size())}, ours.data(), size);
        benchmark::DoNotOptimize(r);
      },
      [&] {
        bool ok = Inflate(f.deflated, theirs.data(), size);
        benchmark::DoNotOptimize(ok);
      });
  state.counters["unpacked_bytes"] = size;
  state.counters["packed_bytes"] = static_cast<double>(f.packed.size());
  state.counters["deflated_bytes"] = static_cast<double>(f.deflated.size());
}
// Our own packer's output, and the other encoder's on a pattern-heavy song
// and on a song of long samples (whose song data is small).
BENCHMARK_CAPTURE(BM_UnpackSongData, ours, "ours")->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnpackSongData, patterns, "patterns")->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnpackSongData, samples, "samples")->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
