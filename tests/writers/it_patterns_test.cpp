// SPDX-License-Identifier: Zlib
// The IT file's packed patterns.
#include <gtest/gtest.h>

#include <vector>

#include "writers/it.h"
#include "writers/it_test_support.h"

namespace unkwz {
namespace {
using namespace it_test;

// A song of one pattern of `rows` rows whose channels all play track 0,
// made of `track_rows`.
OwnedSong OnePatternSong(uint8_t channels, uint16_t rows, const std::vector<TrackRow> &track_rows) {
  SongHeader h = ItHeader(channels);
  h.num_patterns = 1;
  h.num_tracks = 1;
  OwnedSong song = MakeItSong(h);
  song->pattern_rows[0] = rows;
  SetTrack(*song, 0, EncodeTrack(track_rows));
  return song;
}

// The packed data of pattern p, checked against the length in its header.
std::vector<uint8_t> PackedData(const ItFile &file, uint32_t p) {
  const uint32_t at = file.PatternPointer(p);
  return file.Bytes(at + 8, file.U16(at));
}

const TrackRow kNote49Instrument1 = {{1, 48}, {2, 0}};

TEST(ItPattern, HeaderAndRepeatedInstrument) {
  OwnedSong song = OnePatternSong(1, 3, {kNote49Instrument1, kNote49Instrument1, kNote49Instrument1});
  const ItFile file = WriteIt(*song);
  const uint32_t at = file.PatternPointer(0);
  EXPECT_EQ(at, 192u + 1 + 4 + 2);
  EXPECT_EQ(file.U16(at), 12u);
  EXPECT_EQ(file.U16(at + 2), 3u);
  EXPECT_EQ(file.U32(at + 4), 0u);
  // Row 0: mask 0x03 (note, instrument); row 1: the same instrument, mask
  // 0x21; row 2: the mask repeats and is left out.
  EXPECT_EQ(file.Bytes(at + 8, 12),
            (std::vector<uint8_t>{0x81, 0x03, 0x30, 0x01, 0x00, 0x81, 0x21, 0x30, 0x00, 0x01, 0x30, 0x00}));
  EXPECT_EQ(file.size(), at + 8 + 12);
}

TEST(ItPattern, EmptyRowsAreOneEndByteEach) {
  OwnedSong song = OnePatternSong(4, 64, {});
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(file.U16(file.PatternPointer(0)), 64u);
  EXPECT_EQ(PackedData(file, 0), std::vector<uint8_t>(64, 0));
}

struct CellCase {
  const char *what;
  std::vector<TrackRow> rows;
  std::vector<uint8_t> packed;
};

TEST(ItPattern, CellsOfOneChannel) {
  const CellCase cases[] = {
      {"note cut and off pass, note 1 is 0",
       {{{1, 254}}, {{1, 255}}, {{1, 0}}},
       {0x81, 0x01, 0xFE, 0x00, 0x01, 0xFF, 0x00, 0x01, 0x00, 0x00}},
      {"volume 65 is 64; repeated, only the mask",
       {{{15, 64}}, {{15, 64}}, {{15, 0}}},
       {0x81, 0x04, 0x40, 0x00, 0x81, 0x40, 0x00, 0x81, 0x04, 0x00, 0x00}},
      {"every field",  // note 60, instrument 5, volume 10, W (23) 0x12
       {{{1, 59}, {2, 4}, {15, 10}, {45, 0x12}}},
       {0x81, 0x0F, 0x3B, 0x05, 0x0A, 0x17, 0x12, 0x00}},
      {"effect alone", {{{33, 6}}}, {0x81, 0x08, 0x01, 0x06, 0x00}},
      // IT output puts a tone portamento of speed 32 in the volume column: 199, written as 198.
      {"IT-only volume column", {{{6, 0x20}}}, {0x81, 0x04, 0xC6, 0x00}},
      {"new instrument after a repeat",
       {kNote49Instrument1, {{2, 1}}},
       {0x81, 0x03, 0x30, 0x01, 0x00, 0x81, 0x02, 0x02, 0x00}},
  };
  for (const CellCase &c : cases) {
    OwnedSong song = OnePatternSong(1, static_cast<uint16_t>(c.rows.size()), c.rows);
    EXPECT_EQ(PackedData(WriteIt(*song), 0), c.packed) << c.what;
  }
}

TEST(ItPattern, ChannelsInIncreasingOrderWithTheirOwnMemories) {
  SongHeader h = ItHeader(3);
  h.num_patterns = 1;
  h.num_tracks = 2;
  OwnedSong song = MakeItSong(h);
  song->pattern_rows[0] = 2;
  SetTrack(*song, 0, EncodeTrack({}));
  SetTrack(*song, 1, EncodeTrack({kNote49Instrument1, kNote49Instrument1}));
  song->pattern_tracks[0] = 1;
  song->pattern_tracks[1] = 0;
  song->pattern_tracks[2] = 1;
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(PackedData(file, 0),
            (std::vector<uint8_t>{0x81, 0x03, 0x30, 0x01, 0x83, 0x03, 0x30, 0x01, 0x00,  //
                                  0x81, 0x21, 0x30, 0x83, 0x21, 0x30, 0x00}));
}

TEST(ItPattern, MemoriesStartAgainInEveryPattern) {
  SongHeader h = ItHeader(1);
  h.num_patterns = 2;
  h.num_tracks = 1;
  OwnedSong song = MakeItSong(h);
  song->pattern_rows[0] = 1;
  song->pattern_rows[1] = 1;
  SetTrack(*song, 0, EncodeTrack({kNote49Instrument1}));
  const ItFile file = WriteIt(*song);
  const std::vector<uint8_t> first_row = {0x81, 0x03, 0x30, 0x01, 0x00};
  EXPECT_EQ(PackedData(file, 0), first_row);
  EXPECT_EQ(PackedData(file, 1), first_row);
  EXPECT_EQ(file.PatternPointer(1), file.PatternPointer(0) + 8 + 5);
}

TEST(ItPattern, TrackIndexOutOfRangeGivesEmptyCells) {
  OwnedSong song = OnePatternSong(1, 2, {kNote49Instrument1});
  song->pattern_tracks[0] = 5;  // only track 0 exists
  EXPECT_EQ(PackedData(WriteIt(*song), 0), (std::vector<uint8_t>{0, 0}));
}

TEST(ItPattern, ChannelsPast64AreNotWritten) {
  SongHeader h = ItHeader(70);
  h.num_patterns = 1;
  h.num_tracks = 2;
  OwnedSong song = MakeItSong(h);
  song->pattern_rows[0] = 1;
  SetTrack(*song, 0, EncodeTrack({}));
  SetTrack(*song, 1, EncodeTrack({{{1, 48}}}));
  song->pattern_tracks[63] = 1;
  song->pattern_tracks[64] = 1;
  song->pattern_tracks[69] = 1;
  // Channel 63 is IT's channel 64: 0x40 with the mask flag.
  EXPECT_EQ(PackedData(WriteIt(*song), 0), (std::vector<uint8_t>{0xC0, 0x01, 0x30, 0x00}));
}

TEST(ItPattern, PackedDataPast16BitsEndsInEmptyRows) {
  // 64 channels play the same full cell on all 300 rows. Row 0 takes 7 bytes
  // a channel (channel, mask 0x0F, note, instrument, volume, effect, param)
  // plus the end byte: 449. Row 1 repeats instrument and volume (mask 0x69,
  // 5 bytes a channel): 321. Rows from 2 repeat the mask: 4 bytes a channel,
  // 257 a row. Row r fits while the data before it, its 257 bytes and one
  // byte for each later row stay within 65535: 770 + 257 (r - 2) + 257 +
  // (299 - r) <= 65535, so r <= 252. Rows 253 to 299 are 47 end bytes:
  // 770 + 257 x 251 + 47 = 65324.
  const TrackRow full = {{1, 59}, {2, 4}, {15, 32}, {33, 6}};
  OwnedSong song = OnePatternSong(64, 300, std::vector<TrackRow>(300, full));
  const ItFile file = WriteIt(*song);
  const uint32_t at = file.PatternPointer(0);
  EXPECT_EQ(file.U16(at), 65324u);
  EXPECT_EQ(file.U16(at + 2), 300u);
  ASSERT_EQ(file.size(), at + 8 + 65324);
  const uint32_t row252 = at + 8 + 770 + 257 * 250;
  EXPECT_EQ(file.Bytes(row252, 4), (std::vector<uint8_t>{0x01, 0x3B, 0x01, 0x06}));
  EXPECT_EQ(file.U8(row252 + 256), 0u);
  EXPECT_EQ(file.Bytes(row252 + 257, 47), std::vector<uint8_t>(47, 0));
}

TEST(ItPackCell, ParameterAloneIsAnEmptyCell) {
  ItChannelMemories memory{};
  ItPackedRow row{};
  PackItCell(row, memory, 0, TrackCell{0, 0, 0, 0, 5});
  EXPECT_EQ(row.length, 0u);
  PackItCell(row, memory, 64, TrackCell{49, 0, 0, 0, 0});  // no channel 64 in IT
  EXPECT_EQ(row.length, 0u);
  PackItCell(row, memory, 2, TrackCell{49, 0, 0, 0, 5});
  EXPECT_EQ(std::vector<uint8_t>(row.bytes, row.bytes + row.length), (std::vector<uint8_t>{0x83, 0x01, 0x30}));
}
}  // namespace

}  // namespace unkwz
