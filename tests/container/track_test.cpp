// SPDX-License-Identifier: Zlib
#include "container/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "container/command_table.h"
#include "container/track_fixture.h"
#include "support/random_song.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

// The command bytes found at `row`, or an empty list for an empty row.
Bytes Lookup(const OwnedTrack &t, uint32_t row) {
  TrackEvent event{};
  if (!FindTrackEvent(t.track, row, &event)) return {};
  EXPECT_GT(event.count, 0u);
  return CommandBytes(event);
}

TEST(FindTrackEvent, EmptyTrackHasOnlyEmptyRows) {
  const OwnedTrack terminated(Bytes{0x00, 0x11, 1, 5});  // bytes after the 0 header are not events
  const OwnedTrack no_bytes(Bytes{});
  for (uint32_t row : {0u, 1u, 63u, 65535u}) {
    EXPECT_EQ(Lookup(terminated, row), Bytes{});
    EXPECT_EQ(Lookup(no_bytes, row), Bytes{});
  }
}

TEST(FindTrackEvent, EmptyRunThenRepeatedCell) {
  // 0x30: three empty rows; 0x21: two rows of (note 48); then the end.
  const OwnedTrack t(Bytes{0x30, 0x21, 1, 48, 0x00});
  EXPECT_EQ(Lookup(t, 0), Bytes{});
  EXPECT_EQ(Lookup(t, 2), Bytes{});
  EXPECT_EQ(Lookup(t, 3), (Bytes{1, 48}));
  EXPECT_EQ(Lookup(t, 4), (Bytes{1, 48}));
  EXPECT_EQ(Lookup(t, 5), Bytes{});
  EXPECT_EQ(Lookup(t, 200), Bytes{});
}

TEST(FindTrackEvent, EventWithNoRowsIsNeverReturned) {
  // 0x02 covers no row although it has two commands; the next event is row 0.
  const OwnedTrack t(Bytes{0x02, 1, 5, 2, 3, 0x11, 1, 7, 0x00});
  EXPECT_EQ(Lookup(t, 0), (Bytes{1, 7}));
  EXPECT_EQ(Lookup(t, 1), Bytes{});
}

TEST(FindTrackEvent, MissingTerminatorEndsAtTheStoredBytes) {
  const OwnedTrack t(Bytes{0x20, 0x11, 1, 5});
  EXPECT_EQ(Lookup(t, 2), (Bytes{1, 5}));
  EXPECT_EQ(Lookup(t, 3), Bytes{});
  EXPECT_EQ(Lookup(t, 60), Bytes{});
}

TEST(FindTrackEvent, EventCutMidPairKeepsItsCompletePairs) {
  // Three pairs announced, two and a half stored.
  const OwnedTrack t(Bytes{0x23, 1, 5, 2, 3, 15});
  EXPECT_EQ(Lookup(t, 0), (Bytes{1, 5, 2, 3}));
  EXPECT_EQ(Lookup(t, 1), (Bytes{1, 5, 2, 3}));
  EXPECT_EQ(Lookup(t, 2), Bytes{});
}

TEST(FindTrackEvent, EventWithNoCompletePairIsAnEmptyRow) {
  const OwnedTrack half_pair(Bytes{0x12, 1});
  const OwnedTrack header_only(Bytes{0x10, 0x11});  // 0x11 announces a pair that is not there
  EXPECT_EQ(Lookup(half_pair, 0), Bytes{});
  EXPECT_EQ(Lookup(header_only, 0), Bytes{});
  EXPECT_EQ(Lookup(header_only, 1), Bytes{});
}

TEST(FindTrackEvent, LongTrackReachesHighRows) {
  // 4369 events of 15 empty rows cover rows 0 to 65534; the last row has a note.
  Bytes stored(4369, 0xF0);
  for (uint8_t b : {0x11, 1, 9, 0x00}) stored.push_back(b);
  const OwnedTrack t(stored);
  EXPECT_EQ(Lookup(t, 65534), Bytes{});
  EXPECT_EQ(Lookup(t, 65535), (Bytes{1, 9}));
}

// The cursor's answer for a row as a byte list, checking it equals the lookup.
void ExpectCursorMatches(TrackCursor &cursor, const OwnedTrack &t, uint32_t row) {
  TrackEvent from_cursor{};
  TrackEvent from_lookup{};
  const bool found = TrackCursorFind(cursor, row, &from_cursor);
  ASSERT_EQ(found, FindTrackEvent(t.track, row, &from_lookup)) << "row " << row;
  if (!found) return;
  EXPECT_EQ(from_cursor.commands, from_lookup.commands) << "row " << row;
  EXPECT_EQ(from_cursor.count, from_lookup.count) << "row " << row;
}

// Random tracks mixing every kind of header: empty runs, R = 0 events, long
// command lists, early terminators, and endings cut anywhere.
Bytes RandomTrack(std::mt19937 &rng) {
  Bytes stored;
  const int events = std::uniform_int_distribution<int>(0, 40)(rng);
  for (int e = 0; e < events; ++e) {
    const uint8_t header = static_cast<uint8_t>(rng());
    if (header == 0 && rng() % 4 != 0) continue;  // keep most tracks going
    stored.push_back(header);
    for (int i = 0; i < 2 * (header & 0x0F); ++i) stored.push_back(static_cast<uint8_t>(rng()));
  }
  switch (rng() % 3) {
    case 0: stored.push_back(0); break;
    case 1: if (!stored.empty()) stored.resize(rng() % stored.size()); break;
    default: break;
  }
  return stored;
}

TEST(TrackCursor, AgreesWithLookupOnRandomTracks) {
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 300; ++trial) {
    const OwnedTrack t(RandomTrack(rng));
    TrackCursor cursor;
    TrackCursorInit(cursor, &t.track);
    for (uint32_t row = 0; row < 700; ++row) ExpectCursorMatches(cursor, t, row);
    // Requests in any order, including going back.
    for (int i = 0; i < 200; ++i) {
      ExpectCursorMatches(cursor, t, std::uniform_int_distribution<uint32_t>(0, 700)(rng));
    }
  }
}

TEST(TrackCursor, GoingBackRestartsFromTheFirstEvent) {
  const OwnedTrack t(Bytes{0x11, 1, 1, 0x11, 1, 2, 0x21, 1, 3, 0x00});
  TrackCursor cursor;
  TrackCursorInit(cursor, &t.track);
  for (uint32_t row : {3u, 0u, 2u, 1u, 5u, 0u}) ExpectCursorMatches(cursor, t, row);
}

TEST(TrackCursor, NoTrackGivesEmptyRows) {
  TrackCursor cursor;
  TrackCursorInit(cursor, nullptr);
  TrackEvent event{};
  EXPECT_FALSE(TrackCursorFind(cursor, 0, &event));
  EXPECT_FALSE(TrackCursorFind(cursor, 65535, &event));
}

// A song of 2 patterns x 3 channels over 3 tracks, one index out of range.
struct PatternSong {
  OwnedTrack tracks[3] = {OwnedTrack(Bytes{0x00}),
                          OwnedTrack(Bytes{0x11, 1, 10, 0x10, 0x11, 2, 4, 0x00}),
                          OwnedTrack(Bytes{0x20, 0x21, 15, 0x40})};
  TrackData track_data[3] = {tracks[0].track, tracks[1].track, tracks[2].track};
  uint16_t pattern_tracks[6] = {1, 2, 0,
                                2, 3, 1};  // 3 is not below num_tracks
  Song song{};

  PatternSong() {
    song.header.num_channels = 3;
    song.header.num_patterns = 2;
    song.header.num_tracks = 3;
    song.header.flags = SONG_FLAG_S3M;
    song.pattern_tracks = pattern_tracks;
    song.track_data = track_data;
  }
};

TEST(PatternTrack, IndexesByPatternAndChannel) {
  PatternSong s;
  EXPECT_EQ(PatternTrack(s.song, 0, 0), &s.track_data[1]);
  EXPECT_EQ(PatternTrack(s.song, 0, 1), &s.track_data[2]);
  EXPECT_EQ(PatternTrack(s.song, 0, 2), &s.track_data[0]);
  EXPECT_EQ(PatternTrack(s.song, 1, 0), &s.track_data[2]);
  EXPECT_EQ(PatternTrack(s.song, 1, 1), nullptr);  // index 3 of 3 tracks
  EXPECT_EQ(PatternTrack(s.song, 1, 2), &s.track_data[1]);
  EXPECT_EQ(PatternTrack(s.song, 2, 0), nullptr);  // past the table
  EXPECT_EQ(PatternTrack(s.song, 0, 3), nullptr);
}

TEST(PatternTrack, AbsentTablesGiveNoTrack) {
  PatternSong s;
  s.song.track_data = nullptr;
  EXPECT_EQ(PatternTrack(s.song, 0, 0), nullptr);
  PatternSong t;
  t.song.pattern_tracks = nullptr;
  EXPECT_EQ(PatternTrack(t.song, 0, 0), nullptr);
}

TEST(PatternReader, ReadsRowByRowForEveryChannel) {
  PatternSong s;
  PatternReader reader;
  PatternReaderInit(reader, s.song, 1);
  ASSERT_EQ(reader.channels, 3u);
  // S3M output: (1, 10) is note 11, (2, 4) instrument 5, (15, 0x40) volume 0x41.
  const TrackCell expected[3][3] = {
      {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {11, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      {{0, 0, 0x41, 0, 0}, {0, 0, 0, 0, 0}, {0, 5, 0, 0, 0}},
  };
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t c = 0; c < 3; ++c) {
      const TrackCell cell = PatternReaderCell(reader, row, c);
      const TrackCell &want = expected[row][c];
      EXPECT_EQ(cell.note, want.note) << row << "," << c;
      EXPECT_EQ(cell.instrument, want.instrument) << row << "," << c;
      EXPECT_EQ(cell.volume, want.volume) << row << "," << c;
      EXPECT_EQ(cell.effect, 0);
      EXPECT_EQ(cell.param, 0);
    }
  }
  EXPECT_EQ(PatternReaderCell(reader, 3, 0).volume, 0x41);
  EXPECT_EQ(PatternReaderCell(reader, 4, 0).volume, 0);
  EXPECT_EQ(PatternReaderCell(reader, 0, 3).note, 0);  // no such channel
}

TEST(PatternReader, HoldsTheWidestChannelCount) {
  const OwnedTrack note(Bytes{0x11, 1, 0, 0x00});
  std::vector<uint16_t> pattern_tracks(255, 0);
  TrackData track_data[1] = {note.track};
  Song song{};
  song.header.num_channels = 255;
  song.header.num_patterns = 1;
  song.header.num_tracks = 1;
  song.pattern_tracks = pattern_tracks.data();
  song.track_data = track_data;
  PatternReader reader;
  PatternReaderInit(reader, song, 0);
  EXPECT_EQ(reader.channels, 255u);
  EXPECT_EQ(PatternReaderCell(reader, 0, 254).note, 1);
  EXPECT_EQ(PatternReaderCell(reader, 1, 254).note, 0);
}
}  // namespace

}  // namespace unkwz

namespace unkwz {
namespace {
// The one answer to "does this track send a MIDI macro", which the IT
// writer's macro test and the row-less event filter both ask.
TEST(TrackSendsMacro, ZxxAndSfxOnly) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool sends;
  };
  const Case cases[] = {
      {"Zxx", {0x11, kCmdItZ, 0x00, 0}, true},
      {"SFx", {0x11, kCmdItS, 0xF2, 0}, true},
      {"S with another high nibble", {0x11, kCmdItS, 0xE2, 0}, false},
      {"in an event of no rows", {0x01, kCmdItS, 0xF0, 0x10, 0}, true},
      {"after the terminator", {0x10, 0x00, 0x11, kCmdItZ, 1}, false},
      {"a cut-off pair", {0x12, kCmdNote, 48, kCmdItZ}, false},
  };
  for (const Case &c : cases) {
    const OwnedTrack t(c.bytes);
    EXPECT_EQ(TrackSendsMacro(t.track), c.sends) << c.what;
  }
  EXPECT_TRUE(CommandSendsMacro(kCmdItS, 0xFF));
  EXPECT_FALSE(CommandSendsMacro(kCmdItS, 0x7F));
}
}  // namespace
}  // namespace unkwz

namespace unkwz {
namespace {
// The cache of shared tracks' cells must give every cell the track itself
// gives: over random songs (tracks of random events, pattern channels
// playing them in any mix), every row a writer reads of every pattern, read
// once through a reader with the cache and once through one without. The
// rows run past each pattern's count, as the 64-row formats read them.
TEST(PatternReaderCache, GivesTheCellsOfTheTrackItself) {
  std::mt19937 rng(14);
  uint32_t cached_channels = 0;
  for (int round = 0; round < 40; ++round) {
    Song *song = MakeRandomSong(rng);
    ASSERT_NE(song, nullptr);
    // Fewer tracks than pattern channels, so that tracks are shared.
    const uint32_t channels = song->header.num_channels;
    for (uint32_t k = 0; song->header.num_tracks > 0 && k < song->header.num_patterns * channels; ++k) {
      song->pattern_tracks[k] = static_cast<uint16_t>(rng() % (song->header.num_tracks + 1));
    }
    static PatternReader with_cache, without;
    PatternReaderUseCache(with_cache, *song);
    for (uint32_t p = 0; p < song->header.num_patterns; ++p) {
      PatternReaderInit(with_cache, *song, p);
      PatternReaderInit(without, *song, p);
      for (uint32_t c = 0; c < channels; ++c) cached_channels += with_cache.column_rows[c] != 0;
      const uint32_t rows = std::max<uint32_t>(song->pattern_rows[p], 64) + 3;
      for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t c = 0; c < channels; ++c) {
          const TrackCell a = PatternReaderCell(with_cache, row, c);
          const TrackCell b = PatternReaderCell(without, row, c);
          ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << "round " << round << " pattern " << p << " row " << row << " channel " << c;
        }
      }
    }
    PatternReaderRelease(with_cache);
    FreeSong(song);
  }
  EXPECT_GT(cached_channels, 0u);  // the cache was used at all
}
}  // namespace
}  // namespace unkwz
