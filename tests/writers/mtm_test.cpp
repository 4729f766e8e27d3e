// SPDX-License-Identifier: Zlib
// The MTM writer, checked against the MTM layout: a 66-byte header,
// 37-byte sample headers, a 128-byte order list, 192-byte tracks (64 rows of
// 3 bytes), 32 track numbers per pattern, the comment in 40-byte lines and
// unsigned sample data.
#include <gtest/gtest.h>

#include "writers/writer_fixture.h"

namespace unkwz {
namespace {

constexpr size_t kHeader = 66;
constexpr size_t kSampleHeader = 37;
constexpr size_t kOrders = 128;
constexpr size_t kTrack = 192;
constexpr size_t kPatternList = 64;

SongHeader MtmSong(uint8_t channels, uint16_t orders, uint16_t patterns, uint16_t samples, uint16_t tracks) {
  return CountedHeader(SONG_FLAG_MTM, channels, orders, patterns, samples, tracks);
}

TEST(MtmHeader, FieldsInFileOrder) {
  SongHeader h = MtmSong(4, 3, 2, 1, 3);
  h.channel_pan[0] = 0x80, h.channel_pan[1] = 0xFF, h.channel_pan[2] = 0x00, h.channel_pan[3] = 0x30;
  h.channel_pan[31] = 0xF0;  // past the song's channels, still written
  SongPtr song = NewSong(h);
  song->name = CopyText("Tune");
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  EXPECT_EQ(f.Text(0x00, 3), "MTM");
  EXPECT_EQ(f[0x03], 0x10);
  EXPECT_EQ(f.Text(0x04, 20), Field("Tune", 20));
  EXPECT_EQ(f.U16(0x18), 2u);  // tracks 1 and 2 are stored
  EXPECT_EQ(f[0x1A], 1);          // last pattern
  EXPECT_EQ(f[0x1B], 2);          // last order
  EXPECT_EQ(f.U16(0x1C), 0u);  // no comment
  EXPECT_EQ(f[0x1E], 1);
  EXPECT_EQ(f[0x1F], 0);
  EXPECT_EQ(f[0x20], 64);  // beats per track: every track holds 64 rows
  EXPECT_EQ(f[0x21], 4);
  // pan / 17: 128 -> 7, 255 -> 15, 0 -> 0, 48 -> 2; 240 -> 14
  std::vector<uint8_t> pans(32, 0);
  pans[0] = 7, pans[1] = 15, pans[3] = 2, pans[31] = 14;
  EXPECT_EQ(f.Bytes(0x22, 32), pans);
  EXPECT_EQ(f.size(), kHeader + kSampleHeader + kOrders + 2 * kTrack + 2 * kPatternList);
  XmpLoaded loaded(f);
  EXPECT_EQ(loaded.result, 0);
}

TEST(MtmSamples, HeaderAndUnsignedData) {
  SongPtr song = NewSong(MtmSong(1, 1, 1, 2, 1));
  SampleRecord &s = song->samples[0];
  s.name = CopyText("A sample name over 22 bytes");
  s.flags = SMP_FLAG_16BIT;
  std::vector<int16_t> values(1000, 0);
  values[0] = -32768, values[1] = 32767;
  SetSampleChannels(s, values);
  s.loop_start = 100, s.loop_end = 900, s.frequency = 0x180, s.volume = 48;
  SetSampleChannels(song->samples[1], {0x0100, static_cast<int16_t>(0x8000)});
  const ModuleFile f = RunWriter(WriteMtmModule, *song);

  const size_t h = kHeader;
  EXPECT_EQ(f.Text(h, 22), "A sample name over 22 ");
  EXPECT_EQ(f.U32(h + 0x16), 2000u);  // byte counts for 16-bit
  EXPECT_EQ(f.U32(h + 0x1A), 200u);
  EXPECT_EQ(f.U32(h + 0x1E), 1800u);
  EXPECT_EQ(f[h + 0x22], 8);  // low byte 0x80 >> 4
  EXPECT_EQ(f[h + 0x23], 48);
  EXPECT_EQ(f[h + 0x24], 1);
  EXPECT_EQ(f.U32(h + kSampleHeader + 0x16), 2u);
  EXPECT_EQ(f[h + kSampleHeader + 0x24], 0);

  // no stored tracks, one pattern list, then the data: 2000 bytes of
  // sample 0 (unsigned: -32768 -> 0x0000, 32767 -> 0xFFFF, 0 -> 0x8000),
  // then sample 1 (0x01 -> 0x81, -128 -> 0x00)
  const size_t data = kHeader + 2 * kSampleHeader + kOrders + kPatternList;
  ASSERT_EQ(f.size(), data + 2002);
  EXPECT_EQ(f.Bytes(data, 6), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80}));
  EXPECT_EQ(f.Bytes(data + 2000, 2), (std::vector<uint8_t>{0x81, 0x00}));
}

TEST(MtmSamples, Finetune) {
  const struct {
    uint32_t frequency;
    uint8_t finetune;
  } cases[] = {{0x80, 8}, {0x70, 7}, {0xF0, 15}, {0x1234F, 4}, {0x0F, 0}};
  for (const auto &c : cases) {
    SongPtr song = NewSong(MtmSong(1, 1, 1, 1, 1));
    song->samples[0].frequency = c.frequency;
    EXPECT_EQ(RunWriter(WriteMtmModule, *song)[kHeader + 0x22], c.finetune) << c.frequency;
  }
}

TEST(MtmSamples, NameFallsBackToTheInstrumentAndStereoKeepsChannel0) {
  SongHeader h = MtmSong(1, 1, 1, 2, 1);
  h.num_instruments = 1;
  SongPtr song = NewSong(h);
  song->instruments[0].name = CopyText("Inst0");
  song->samples[1].flags = SMP_FLAG_STEREO;  // MTM has no stereo
  SetSampleChannels(song->samples[1], {0x0100, 0x0200}, {0x0700, 0x0700});
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  EXPECT_EQ(f.Text(kHeader, 22), Field("Inst0", 22));
  EXPECT_EQ(f.Text(kHeader + kSampleHeader, 22), Field("", 22));
  EXPECT_EQ(f.U32(kHeader + kSampleHeader + 0x16), 2u);
  const size_t data = kHeader + 2 * kSampleHeader + kOrders + kPatternList;
  EXPECT_EQ(f.Bytes(data, f.size() - data), (std::vector<uint8_t>{0x81, 0x82}));
}

TEST(MtmSamples, SkippedSamplesAreZerosOfTheirSize) {
  SongPtr song = NewSong(MtmSong(1, 1, 1, 1, 1));
  song->samples[0].flags = SMP_FLAG_16BIT;
  SetPlaceholderChannels(song->samples[0], 7, 1);
  const ModuleFile f = RunWriter(WriteMtmModule, *song, true);
  const size_t data = kHeader + kSampleHeader + kOrders + kPatternList;
  EXPECT_EQ(f.Bytes(data, f.size() - data), std::vector<uint8_t>(14, 0));
}

TEST(MtmOrders, ListPaddedOrCutTo128) {
  SongPtr few = NewSong(MtmSong(1, 3, 1, 0, 1));
  few->order_list[0] = 1, few->order_list[1] = 0, few->order_list[2] = 2;
  std::vector<uint8_t> expected(128, 0);
  expected[0] = 1, expected[2] = 2;
  EXPECT_EQ(RunWriter(WriteMtmModule, *few).Bytes(kHeader, kOrders), expected);

  SongPtr many = NewSong(MtmSong(1, 130, 1, 0, 1));
  for (uint32_t k = 0; k < 130; ++k) many->order_list[k] = static_cast<uint8_t>(k);
  const ModuleFile f = RunWriter(WriteMtmModule, *many);
  EXPECT_EQ(f[0x1B], 127);
  for (uint32_t k = 0; k < 128; ++k) ASSERT_EQ(f[kHeader + k], k);
  EXPECT_EQ(f.size(), kHeader + kOrders + kPatternList);
}

// A song whose track 1 has `rows`; track 0 carries a note that must never
// be written, since MTM's track 0 is the implied empty track.
SongPtr OneTrackSong(const std::vector<TrackRow> &rows) {
  SongPtr song = NewSong(MtmSong(1, 1, 1, 0, 2));
  SetTrack(*song, 0, EncodeTrack({{{1, 40}}}));
  SetTrack(*song, 1, EncodeTrack(rows));
  song->pattern_tracks[0] = 1;
  return song;
}
constexpr size_t kFirstTrack = kHeader + kOrders;

TEST(MtmTracks, CellBytes) {
  const struct {
    const char *what;
    TrackRow commands;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // note 25, instrument 1, set volume (C) 0x40
      {"note instrument effect", {{1, 24}, {2, 0}, {15, 0x40}}, {0x04, 0x1C, 0x40}},
      {"highest note 87", {{1, 86}}, {0xFC, 0x00, 0x00}},  // (87 - 24) << 2
      {"note 88", {{1, 87}}, {0x00, 0x00, 0x00}},
      {"note 24", {{1, 23}}, {0x00, 0x00, 0x00}},
      {"note 254", {{1, 254}}, {0x00, 0x00, 0x00}},
      {"note 255", {{1, 255}}, {0x00, 0x00, 0x00}},
      {"instrument 63", {{2, 62}}, {0x03, 0xF0, 0x00}},
      {"instrument 64", {{2, 63}, {1, 24}}, {0x04, 0x00, 0x00}},
      {"instrument split", {{1, 24}, {2, 17}}, {0x05, 0x20, 0x00}},  // 18 = 1 << 4 | 2
      {"effect F", {{18, 6}}, {0x00, 0x0F, 0x06}},
      {"effect D", {{16, 0x20}}, {0x00, 0x0D, 0x20}},
      {"effect 16 (G)", {{1, 24}, {22, 0x30}}, {0x04, 0x00, 0x00}},
      {"volume column", {{20, 0x05}}, {0x00, 0x00, 0x00}},
  };
  for (const auto &c : cases) {
    SongPtr song = OneTrackSong({c.commands});
    const ModuleFile f = RunWriter(WriteMtmModule, *song);
    std::vector<uint8_t> track = c.bytes;
    track.resize(kTrack, 0);
    EXPECT_EQ(f.Bytes(kFirstTrack, kTrack), track) << c.what;
    EXPECT_EQ(f.U16(0x18), 1u) << c.what;
  }
}

TEST(MtmTracks, EveryRowOfEveryStoredTrack) {
  // Track 1: rows 0..63 hold notes 25, 26, ..; row 64 lies past the track.
  // Track 2: empty.
  std::vector<TrackRow> rows(65);
  for (uint8_t r = 0; r < 65; ++r) rows[r] = {{1, static_cast<uint8_t>(24 + r % 63)}};
  SongPtr song = NewSong(MtmSong(1, 1, 1, 0, 3));
  SetTrack(*song, 1, EncodeTrack(rows));
  SetTrack(*song, 2, EncodeTrack({}));
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  for (uint32_t r = 0; r < 64; ++r) {
    ASSERT_EQ(f[kFirstTrack + 3 * r], static_cast<uint8_t>((1 + r % 63) << 2)) << r;
  }
  EXPECT_EQ(f.Bytes(kFirstTrack + kTrack, kTrack), std::vector<uint8_t>(kTrack, 0));
  EXPECT_EQ(f.size(), kFirstTrack + 2 * kTrack + kPatternList);
}

TEST(MtmPatterns, TrackNumbersThen32SlotsInAll) {
  // Pattern 1 names track 7, which the song does not have: the empty track.
  SongPtr song = NewSong(MtmSong(4, 1, 2, 0, 3));
  const uint16_t tracks[8] = {1, 2, 0, 1, 2, 7, 1, 0};
  for (int k = 0; k < 8; ++k) song->pattern_tracks[k] = tracks[k];
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  const size_t lists = kFirstTrack + 2 * kTrack;
  std::vector<uint8_t> expected(2 * kPatternList, 0);
  const uint8_t slots[8] = {1, 2, 0, 1, 2, 0, 1, 0};
  for (int k = 0; k < 8; ++k) expected[(k / 4) * kPatternList + 2 * (k % 4)] = slots[k];
  EXPECT_EQ(f.Bytes(lists, f.size() - lists), expected);
}

TEST(MtmPatterns, ChannelsBeyond32AreLeftOut) {
  SongPtr song = NewSong(MtmSong(34, 1, 1, 0, 2));
  SetTrack(*song, 1, EncodeTrack({{{1, 24}}}));
  for (int c = 0; c < 34; ++c) song->pattern_tracks[c] = 1;
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  EXPECT_EQ(f[0x21], 32);
  const size_t list = kFirstTrack + kTrack;
  ASSERT_EQ(f.size(), list + kPatternList);
  for (int c = 0; c < 32; ++c) EXPECT_EQ(f.U16(list + 2 * c), 1u) << c;
  XmpLoaded loaded(f);
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.info.mod->chn, 32);
}

TEST(MtmHeader, EmptyCountsStillDescribeWhatIsWritten) {
  // No patterns, orders or tracks: one empty pattern and one order (pattern
  // 0), no stored tracks. More than 63 samples: the 6-bit instrument field
  // reaches 63.
  SongPtr song = NewSong(MtmSong(4, 0, 0, 70, 0));
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  EXPECT_EQ(f.U16(0x18), 0u);
  EXPECT_EQ(f[0x1A], 0);
  EXPECT_EQ(f[0x1B], 0);
  EXPECT_EQ(f[0x1E], 63);
  const size_t list = kHeader + 63 * kSampleHeader + kOrders;
  EXPECT_EQ(f.size(), list + kPatternList);
  EXPECT_EQ(f.Bytes(list, kPatternList), std::vector<uint8_t>(kPatternList, 0));
  XmpLoaded loaded(f);
  EXPECT_EQ(loaded.result, 0);
}

// A song with no orders: the last-order byte counts from 0, so "no orders"
// has no value of its own (one less than 0 would be 255, a list of 256
// orders). The file gets one order, pattern 0.
TEST(MtmHeader, SongWithoutOrdersPlaysOneOrderOfPatternZero) {
  SongPtr song = NewSong(MtmSong(4, 0, 2, 0, 1));
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  EXPECT_EQ(f[0x1B], 0);
  XmpLoaded loaded(f);
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.info.mod->len, 1);
  EXPECT_EQ(loaded.info.mod->xxo[0], 0);
}

// A song with no tracks: track 0 is the implied empty track and the rest
// are stored, so one less than 0 would be a count of 0xFFFF tracks that the
// file does not hold, and a player refuses it. The file stores none.
TEST(MtmHeader, SongWithoutTracksStoresNone) {
  SongPtr song = NewSong(MtmSong(4, 1, 1, 0, 0));
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  EXPECT_EQ(f.U16(0x18), 0u);
  EXPECT_EQ(f.size(), kHeader + kOrders + kPatternList);
  XmpLoaded loaded(f);
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.info.mod->pat, 1);
  // What the other count would have said: a player refuses the file.
  ModuleFile other = f;
  other.bytes[0x18] = 0xFF;
  other.bytes[0x19] = 0xFF;
  XmpLoaded refused(other);
  EXPECT_NE(refused.result, 0);
}

TEST(MtmHeader, PatternCountIsCutTo256) {
  SongPtr song = NewSong(MtmSong(1, 1, 300, 0, 1));
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  EXPECT_EQ(f[0x1A], 255);
  EXPECT_EQ(f.size(), kHeader + kOrders + 256 * kPatternList);
}

// The comment of a song with no samples and one pattern starts here.
constexpr size_t kComment = kHeader + kOrders + kPatternList;

std::vector<uint8_t> CommentOf(const char *message) {
  SongPtr song = NewSong(MtmSong(1, 1, 1, 0, 1));
  song->message = CopyText(message);
  const ModuleFile f = RunWriter(WriteMtmModule, *song);
  const std::vector<uint8_t> comment = f.Bytes(kComment, f.size() - kComment);
  EXPECT_EQ(f.U16(0x1C), comment.size());
  return comment;
}

std::vector<uint8_t> Line(const std::string &text, size_t width = 40) {
  std::vector<uint8_t> line(text.begin(), text.end());
  if (line.size() < width) line.resize(width, 0);
  return line;
}

TEST(MtmComment, LinesPaddedTo40Bytes) {
  std::vector<uint8_t> two = Line("0123456789");
  const std::vector<uint8_t> second = Line("abcdefghij");
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(CommentOf("0123456789\rabcdefghij\r"), two);
  EXPECT_EQ(CommentOf("first\rlast"), Line("first"));  // text after the last CR is no line
  EXPECT_EQ(CommentOf("no carriage return"), std::vector<uint8_t>{});
  const std::string long_line(45, 'x');
  EXPECT_EQ(CommentOf((long_line + "\r").c_str()), Line(long_line));
}

TEST(MtmComment, WholeLinesWhileTheU16LengthHoldsThem) {
  // 1700 lines of 40 bytes would be 68000; 1638 lines (65520) fit in 65535.
  std::string message;
  for (int k = 0; k < 1700; ++k) message += std::string(39, static_cast<char>('a' + k % 26)) + "\r";
  const std::vector<uint8_t> comment = CommentOf(message.c_str());
  ASSERT_EQ(comment.size(), 1638u * 40);
  EXPECT_EQ(comment[1637 * 40], 'a' + 1637 % 26);
  EXPECT_EQ(comment[1637 * 40 + 39], 0);
}

}  // namespace

}  // namespace unkwz
