// SPDX-License-Identifier: Zlib
#include "pack/track_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "container/track.h"
#include "container/track_fixture.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

TrackRow Row(std::initializer_list<TrackCommand> commands) { return TrackRow(commands); }

TEST(EncodeTrack, WritesEventsAsTheFormatLaysThemOut) {
  // One (note 48) row, two empty rows, two rows of (instrument 3, effect 4 0x10).
  const std::vector<TrackRow> rows = {Row({{1, 48}}), Row({}), Row({}),
                                      Row({{2, 3}, {4, 0x10}}), Row({{2, 3}, {4, 0x10}})};
  EXPECT_EQ(EncodeTrack(rows), (Bytes{0x11, 1, 48, 0x20, 0x22, 2, 3, 4, 0x10, 0x00}));
}

TEST(EncodeTrack, SplitsRunsLongerThanFifteenRows) {
  std::vector<TrackRow> rows(40, Row({}));    // 40 empty rows: 15 + 15 + 10
  rows.insert(rows.end(), 20, Row({{1, 7}}));  // 20 equal rows: 15 + 5
  EXPECT_EQ(EncodeTrack(rows), (Bytes{0xF0, 0xF0, 0xA0, 0xF1, 1, 7, 0x51, 1, 7, 0x00}));
}

TEST(EncodeTrack, LeavesTrailingEmptyRowsToTheTerminator) {
  EXPECT_EQ(EncodeTrack({Row({{1, 7}}), Row({}), Row({})}), (Bytes{0x11, 1, 7, 0x00}));
  EXPECT_EQ(EncodeTrack(std::vector<TrackRow>(64, Row({}))), Bytes{0x00});
  EXPECT_EQ(EncodeTrack({}), Bytes{0x00});
}

// Every row read back gives the commands it was written with, and rows past
// the written ones are empty.
void ExpectRoundTrip(const std::vector<TrackRow> &rows) {
  const OwnedTrack t(EncodeTrack(rows));
  ASSERT_GT(t.track.length, 0u);
  EXPECT_EQ(t.bytes[t.track.length - 1], 0);
  TrackCursor cursor;
  TrackCursorInit(cursor, &t.track);
  for (uint32_t r = 0; r < rows.size() + 20; ++r) {
    Bytes want;
    if (r < rows.size()) {
      for (const TrackCommand &c : rows[r]) want.insert(want.end(), {c.id, c.param});
    }
    TrackEvent event{};
    const Bytes got = FindTrackEvent(t.track, r, &event) ? CommandBytes(event) : Bytes{};
    EXPECT_EQ(got, want) << "row " << r;
    TrackEvent from_cursor{};
    const Bytes via_cursor = TrackCursorFind(cursor, r, &from_cursor) ? CommandBytes(from_cursor) : Bytes{};
    EXPECT_EQ(via_cursor, want) << "row " << r;
  }
}

TEST(EncodeTrack, RandomRowsRoundTrip) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 200; ++trial) {
    const int row_count = std::uniform_int_distribution<int>(0, 200)(rng);
    std::vector<TrackRow> rows;
    while (static_cast<int>(rows.size()) < row_count) {
      // Rows come in runs so that long repeats and long empty stretches occur.
      TrackRow row;
      if (rng() % 3 != 0) {
        const int commands = std::uniform_int_distribution<int>(1, 15)(rng);
        for (int i = 0; i < commands; ++i) {
          row.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
        }
      }
      const int run = std::uniform_int_distribution<int>(1, 40)(rng);
      rows.insert(rows.end(), run, row);
    }
    ExpectRoundTrip(rows);
  }
}
}  // namespace

}  // namespace unkwz
