// SPDX-License-Identifier: Zlib
// What a MOD file cannot keep of a song's orders and patterns is said and
// counted as a warning, and the input, the only copy of it, is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/command_table.h"
#include "pack/kwz_file.h"
#include "pack/serialise.h"
#include "pack/song_builder.h"
#include "pack/track_encode.h"
#include "support/song_ptr.h"
#include "tools/cli_harness.h"

namespace unkwz {
namespace {

// A 4-channel MOD song of two patterns whose orders name pattern 200.
std::vector<uint8_t> ModKwzWithOrders(const std::vector<uint8_t> &orders) {
  SongHeader header{};
  header.flags = SONG_FLAG_MOD;
  header.num_channels = 4;
  header.num_patterns = 2;
  header.num_tracks = 1;
  header.num_orders = static_cast<uint16_t>(orders.size());
  header.initial_speed = 6;
  header.initial_tempo = 125;
  SongPtr song(MakeSong(header));
  SetTrack(*song, 0, EncodeTrack({{{kCmdNote, 36}}}));
  for (uint32_t p = 0; p < 2; ++p) song->pattern_rows[p] = 64;
  for (size_t i = 0; i < orders.size(); ++i) song->order_list[i] = orders[i];
  return BuildKwzFile(5, SerialiseSongData(*song, 5), {});
}

TEST(CliModOrders, EntriesTheModCannotHoldAreAWarningAndTheInputIsKept) {
  ScratchDir dir;
  WriteBytes(dir / "song.kwz", ModKwzWithOrders({0, 200, 1, 255, 1}));
  const CliRun run = RunUnkwz({"--rm", "song.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "unkwz: song.kwz: warning: the MOD file cannot hold 2 order entries and 0 patterns of the song (pattern "
            "numbers above 127, entries past its end) (the input is kept)\n");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"song.kwz", "song.mod"}));

  // A song the file holds whole, skip entries and all, converts without a word.
  WriteBytes(dir / "plain.kwz", ModKwzWithOrders({0, 254, 1}));
  const CliRun plain = RunUnkwz({"--rm", "plain.kwz"}, dir.path());
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_FALSE(Exists(dir / "plain.kwz"));
}

}  // namespace
}  // namespace unkwz
