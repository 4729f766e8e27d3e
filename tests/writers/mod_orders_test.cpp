// SPDX-License-Identifier: Zlib
// MOD order tables as a MOD player reads them, checked with libxmp: the
// player counts the stored patterns from the highest entry of the table
// (stopping at the first above 127), so a table that names a pattern the
// file does not hold, or a file holding a pattern no entry names, is read
// with its sample data shifted or refused. Songs from other trackers carry
// "skip" (254) and "end" (255) entries and numbers past their patterns.
#include <gtest/gtest.h>
#include <xmp.h>

#include <ostream>
#include <string>
#include <vector>

#include "container/command_table.h"
#include "container/song.h"
#include "pack/song_builder.h"
#include "pack/track_encode.h"
#include "support/xmp_compare.h"
#include "writers/writer_fixture.h"
#include "writers/writers.h"

namespace unkwz {
namespace {

struct OrdersCase {
  const char *name;
  std::vector<uint8_t> orders;
  uint32_t patterns;                 // the song holds
  uint32_t restart;
  std::vector<uint8_t> played;       // what the player plays, in order
  uint32_t stored;                   // the patterns the player finds
  uint32_t restart_played;           // the restart entry in the played list
};
void PrintTo(const OrdersCase &c, std::ostream *os) { *os << c.name; }

// A 4-channel song: pattern p has note 37 + p in row 0 of channel 0 (track
// p), every other channel plays the empty last track; one sample of known
// bytes follows the patterns, so that a miscounted pattern shows there.
SongPtr OrdersSong(const OrdersCase &c) {
  SongHeader header{};
  header.flags = SONG_FLAG_MOD;
  header.num_channels = 4;
  header.num_samples = 1;
  header.num_patterns = static_cast<uint16_t>(c.patterns);
  header.num_tracks = static_cast<uint16_t>(c.patterns + 1);
  header.num_orders = static_cast<uint16_t>(c.orders.size());
  header.restart_position = static_cast<uint16_t>(c.restart);
  header.initial_speed = 6;
  header.initial_tempo = 125;
  SongPtr song(MakeSong(header));
  for (uint32_t p = 0; p < c.patterns; ++p) {
    SetTrack(*song, p, EncodeTrack({{{kCmdNote, static_cast<uint8_t>(36 + p)}, {kCmdInstrument, 0}}}));
    song->pattern_tracks[p * 4] = static_cast<uint16_t>(p);
    song->pattern_rows[p] = 64;
    for (uint32_t ch = 1; ch < 4; ++ch) song->pattern_tracks[p * 4 + ch] = static_cast<uint16_t>(c.patterns);
  }
  SetTrack(*song, c.patterns, EncodeTrack({}));
  for (size_t i = 0; i < c.orders.size(); ++i) song->order_list[i] = c.orders[i];
  std::vector<int16_t> values(64);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int16_t>((i * 5 + 3) << 8);
  SetSampleChannels(song->samples[0], values);
  song->samples[0].volume = 64;
  return song;
}

class ModOrders : public testing::TestWithParam<OrdersCase> {};

TEST_P(ModOrders, PlayerReadsTheSongsOrdersPatternsAndSamples) {
  const OrdersCase &c = GetParam();
  SongPtr song = OrdersSong(c);
  const ModuleFile file = RunWriter(WriteModModule, *song);
  LibxmpModule loaded(file.bytes);
  ASSERT_NE(loaded.module, nullptr) << "libxmp refuses the file: " << loaded.error;
  const xmp_module &m = *loaded.module;
  ASSERT_EQ(m.len, static_cast<int>(c.played.size()));
  for (size_t i = 0; i < c.played.size(); ++i) EXPECT_EQ(m.xxo[i], c.played[i]) << "order " << i;
  if (c.restart_played != 0) {
    EXPECT_EQ(m.rst, static_cast<int>(c.restart_played));
  }
  ASSERT_EQ(m.pat, static_cast<int>(c.stored));
  // Every pattern the song holds keeps its note, every other one is empty.
  int first_note = -1;
  for (int p = 0; p < m.pat; ++p) {
    const xmp_event &event = m.xxt[m.xxp[p]->index[0]]->event[0];
    if (static_cast<uint32_t>(p) >= c.patterns) {
      EXPECT_EQ(event.note, 0) << "pattern " << p;
      continue;
    }
    if (first_note < 0) first_note = event.note - p;
    EXPECT_EQ(event.note, first_note + p) << "pattern " << p;
  }
  // The sample data begins where the player expects it.
  ASSERT_EQ(m.smp, 31);
  ASSERT_EQ(m.xxs[0].len, 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(m.xxs[0].data[i], static_cast<uint8_t>(i * 5 + 3)) << "sample value " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ModOrders,
    testing::Values(
        OrdersCase{"PlainOrders", {1, 0, 2, 1}, 3, 0, {1, 0, 2, 1}, 3, 0},
        OrdersCase{"SkipEntriesAreLeftOut", {0, 254, 1, 254, 254, 2}, 3, 0, {0, 1, 2}, 3, 0},
        OrdersCase{"EndEntryEndsTheList", {0, 1, 255, 2, 2}, 3, 0, {0, 1}, 3, 0},
        OrdersCase{"NumbersPastThePatternsGetEmptyOnes", {0, 5, 1}, 2, 0, {0, 5, 1}, 6, 0},
        OrdersCase{"NumbersAbove127AreLeftOut", {0, 200, 1}, 2, 0, {0, 1}, 2, 0},
        OrdersCase{"PatternsNoOrderNamesAreStillCounted", {0}, 4, 0, {0}, 4, 0},
        OrdersCase{"NoOrdersAndNoPatterns", {}, 0, 0, {}, 1, 0},
        OrdersCase{"OnlyMarkers", {254, 254, 255}, 1, 0, {}, 1, 0},
        OrdersCase{"RestartMovesBackPastLeftOutEntries", {254, 0, 254, 1, 2}, 3, 3, {0, 1, 2}, 3, 1}),
    [](const testing::TestParamInfo<OrdersCase> &info) { return std::string(info.param.name); });

// A position jump names an entry of the song's list; with entries left out
// it must land where it did: on the same pattern, a jump to a "skip" entry
// on the entry after it, a jump past the list past the written one.
TEST(ModOrdersJumps, PositionJumpsFollowTheEntriesLeftOut) {
  const struct {
    uint8_t target;  // in the song's list {0, 254, 1, 254, 2}
    int written;     // in the written list {0, 1, 2}
  } jumps[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {40, 38}};
  for (const auto &jump : jumps) {
    SCOPED_TRACE(static_cast<int>(jump.target));
    SongPtr song = OrdersSong(OrdersCase{"", {0, 254, 1, 254, 2}, 3, 0, {}, 3, 0});
    SetTrack(*song, 0, EncodeTrack({{{kCmdNote, 36}, {kCmdInstrument, 0}}, {{kCmdPositionJump, jump.target}}}));
    const ModuleFile file = RunWriter(WriteModModule, *song);
    LibxmpModule loaded(file.bytes);
    ASSERT_NE(loaded.module, nullptr);
    const xmp_module &m = *loaded.module;
    ASSERT_EQ(m.len, 3);
    const xmp_event &event = m.xxt[m.xxp[0]->index[0]]->event[1];
    EXPECT_EQ(event.fxt, 0x0B);
    EXPECT_EQ(event.fxp, jump.written);
  }
}

// What the MOD file cannot keep is counted, for the programs to say: the
// entries naming patterns above 127 or lying past the end or past 128, and
// the patterns past what the table can name. Skip entries lose nothing.
TEST(ModOrdersLeftOut, CountsWhatTheTableCannotHold) {
  std::vector<uint8_t> full(128, 0);
  full[7] = 1;
  const struct {
    const char *name;
    std::vector<uint8_t> orders;
    uint32_t patterns;
    uint32_t orders_left_out, patterns_left_out;
  } cases[] = {
      {"plain", {0, 1, 2}, 3, 0, 0},
      {"skip entries", {0, 254, 1, 254}, 2, 0, 0},
      {"a number above 127", {0, 200, 1}, 2, 1, 0},
      {"entries past an end entry", {0, 255, 1, 1}, 2, 2, 0},
      {"entries past 128", std::vector<uint8_t>(130, 0), 1, 2, 0},
      {"patterns past 128", {0}, 200, 0, 72},
      {"held patterns past a full table", full, 5, 0, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SongPtr song = OrdersSong(OrdersCase{"", c.orders, c.patterns, 0, {}, 0, 0});
    const ModLeftOut left_out = ModOrdersLeftOut(*song);
    EXPECT_EQ(left_out.orders, c.orders_left_out);
    EXPECT_EQ(left_out.patterns, c.patterns_left_out);
  }
}

// All 128 entries played: no entry is free to name patterns past the highest
// one played, which no order plays; they are left out rather than shift the
// sample data.
TEST(ModOrdersFull, PatternsPastAFullTableAreLeftOut) {
  OrdersCase c{"", std::vector<uint8_t>(128, 0), 5, 0, {}, 1, 0};
  c.orders[7] = 1;
  SongPtr song = OrdersSong(c);
  const ModuleFile file = RunWriter(WriteModModule, *song);
  LibxmpModule loaded(file.bytes);
  ASSERT_NE(loaded.module, nullptr);
  EXPECT_EQ(loaded.module->len, 128);
  EXPECT_EQ(loaded.module->pat, 2);
  ASSERT_EQ(loaded.module->xxs[0].len, 64);
  EXPECT_EQ(loaded.module->xxs[0].data[1], 8);
}

// The other writers keep the order list as it is: their formats store the
// pattern count, so an order naming a pattern the file does not hold leaves
// the rest of the file where every player looks for it. S3M and IT have
// "skip" and "end" entries of their own; IT, and FastTracker 2 for XM, play
// a missing pattern as 64 empty rows, libxmp passes over it. The song's
// patterns and samples load either way.
struct OtherWriter {
  const char *name;
  uint32_t flags;
  ModuleWriter write;
};
void PrintTo(const OtherWriter &w, std::ostream *os) { *os << w.name; }

class OtherWriterOrders : public testing::TestWithParam<OtherWriter> {};

TEST_P(OtherWriterOrders, OrdersNamingMissingPatternsLeaveTheFileLoadable) {
  const OrdersCase c{"", {0, 5, 254, 1, 255, 1}, 2, 0, {}, 2, 0};
  SongPtr song = OrdersSong(c);
  song->header.flags = GetParam().flags;
  const ModuleFile file = RunWriter(GetParam().write, *song);
  LibxmpModule loaded(file.bytes);
  ASSERT_NE(loaded.module, nullptr) << "libxmp refuses the file: " << loaded.error;
  const xmp_module &m = *loaded.module;
  // For XM libxmp adds one blank pattern, which it plays for missing ones.
  EXPECT_GE(m.pat, 2);
  ASSERT_GE(m.len, 4);
  EXPECT_EQ(m.xxo[0], 0);
  EXPECT_EQ(m.xxo[1], 5);
  EXPECT_EQ(m.xxo[3], 1);
}

INSTANTIATE_TEST_SUITE_P(Writers, OtherWriterOrders,
                         testing::Values(OtherWriter{"Xm", 0, WriteXmModule},
                                         OtherWriter{"S3m", SONG_FLAG_S3M, WriteS3mModule},
                                         OtherWriter{"Mtm", SONG_FLAG_MTM, WriteMtmModule},
                                         OtherWriter{"It", SONG_FLAG_IT, WriteItModule}),
                         [](const testing::TestParamInfo<OtherWriter> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace unkwz
