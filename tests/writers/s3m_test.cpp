// SPDX-License-Identifier: Zlib
// The S3M writer, checked against the SCRM layout: a 96-byte header, the
// order list, the parapointer tables and the pan table, then 80-byte sample
// headers, patterns and unsigned sample data, each of the last three on a
// 16-byte boundary and found through a pointer in paragraphs.
#include <gtest/gtest.h>

#include "writers/writer_fixture.h"

namespace unkwz {
namespace {

SongHeader S3mSong(uint8_t channels, uint16_t orders, uint16_t patterns, uint16_t samples, uint16_t tracks) {
  SongHeader h = CountedHeader(SONG_FLAG_S3M, channels, orders, patterns, samples, tracks);
  h.global_volume = 64;
  h.initial_speed = 6;
  h.initial_tempo = 125;
  return h;
}

TEST(S3mHeader, FieldsInFileOrder) {
  SongHeader h = S3mSong(4, 3, 0, 0, 0);
  h.flags |= SONG_FLAG_S3M_FAST_SLIDES | SONG_FLAG_AMIGA_LIMITS;
  const uint8_t pans[4] = {0x30, 0xD0, 0xD0, 0x30};
  for (int c = 0; c < 4; ++c) h.channel_pan[c] = pans[c];
  SongPtr song = NewSong(h);
  song->name = CopyText("Tune");
  song->order_list[0] = 0, song->order_list[1] = 254, song->order_list[2] = 255;
  const ModuleFile f = RunWriter(WriteS3mModule, *song);

  EXPECT_EQ(f.Text(0x00, 28), Field("Tune", 28));
  EXPECT_EQ(f[0x1C], 0x1A);
  EXPECT_EQ(f[0x1D], 16);
  EXPECT_EQ(f.U16(0x1E), 0u);
  EXPECT_EQ(f.U16(0x20), 3u);
  EXPECT_EQ(f.U16(0x22), 0u);
  EXPECT_EQ(f.U16(0x24), 0u);
  EXPECT_EQ(f.U16(0x26), 0x50u);    // fast slides 0x40, amiga limits 0x10
  EXPECT_EQ(f.U16(0x28), 0x1300u);  // fast slides: created with 3.00
  EXPECT_EQ(f.U16(0x2A), 2u);
  EXPECT_EQ(f.Text(0x2C, 4), "SCRM");
  EXPECT_EQ(f.Bytes(0x30, 6), (std::vector<uint8_t>{64, 6, 125, 0xB0, 0, 0xFC}));
  EXPECT_EQ(f.Bytes(0x36, 10), std::vector<uint8_t>(10, 0));
  // L1, R1, R2, L2, then 28 unused channels
  std::vector<uint8_t> settings(32, 0xFF);
  settings[0] = 0, settings[1] = 8, settings[2] = 9, settings[3] = 1;
  EXPECT_EQ(f.Bytes(0x40, 32), settings);
  EXPECT_EQ(f.Bytes(0x60, 3), (std::vector<uint8_t>{0, 254, 255}));
  // pan table right after the orders: 0x30 / 17 = 2, 0xD0 / 17 = 12, 0 / 17 = 0
  std::vector<uint8_t> pan_table(32, 0x20);
  pan_table[0] = 0x22, pan_table[1] = 0x2C, pan_table[2] = 0x2C, pan_table[3] = 0x22;
  EXPECT_EQ(f.Bytes(0x63, 32), pan_table);
  EXPECT_EQ(f.size(), 144u);  // 0x63 + 32 = 131, padded to 144
}

TEST(S3mHeader, LeftChannelsOnlyAndThePanTableBeyondTheChannels) {
  SongHeader h = S3mSong(3, 0, 0, 0, 0);
  h.channel_pan[0] = 0x80, h.channel_pan[1] = 0x00, h.channel_pan[2] = 0x10;
  h.channel_pan[31] = 0xFF;  // past the song's channels, still in the table
  SongPtr song = NewSong(h);
  const ModuleFile f = RunWriter(WriteS3mModule, *song);
  EXPECT_EQ(f.U16(0x26), 0u);
  EXPECT_EQ(f.U16(0x28), 0x1301u);
  EXPECT_EQ(f[0x33], 0x30);
  EXPECT_EQ(f.Bytes(0x40, 4), (std::vector<uint8_t>{0, 1, 2, 0xFF}));
  EXPECT_EQ(f.Bytes(0x60, 3), (std::vector<uint8_t>{0x27, 0x20, 0x20}));  // 128 / 17 = 7
  EXPECT_EQ(f[0x60 + 31], 0x2F);                                             // 255 / 17 = 15
}

TEST(S3mLayout, EveryPointerIsAParagraphAndPointsAtItsItem) {
  // 96 + 3 orders = 99: sample pointers at 99, pattern pointers at 103, pan
  // table 107..138, sample headers at 144 and 224, patterns at 304 (66
  // bytes, to 370) and 384 (69 bytes, to 453), sample data at 464 (3
  // bytes) and 480 (4 bytes).
  SongPtr song = NewSong(S3mSong(1, 3, 2, 2, 2));
  SetTrack(*song, 0, EncodeTrack({}));
  SetTrack(*song, 1, EncodeTrack({{{1, 47}, {2, 0}}}));
  song->pattern_tracks[1] = 1;
  SetSampleChannels(song->samples[0], {0x0100, static_cast<int16_t>(0x8000), 0x7F00});
  song->samples[1].flags = SMP_FLAG_16BIT;
  SetSampleChannels(song->samples[1], {-32768, 0});
  const ModuleFile f = RunWriter(WriteS3mModule, *song);

  EXPECT_EQ(f.U16(99), 144u / 16);
  EXPECT_EQ(f.U16(101), 224u / 16);
  EXPECT_EQ(f.U16(103), 304u / 16);
  EXPECT_EQ(f.U16(105), 384u / 16);
  EXPECT_EQ(f[144], 1);
  EXPECT_EQ(f.Text(144 + 0x4C, 4), "SCRS");
  EXPECT_EQ(f.Text(224 + 0x4C, 4), "SCRS");
  EXPECT_EQ(f.Bytes(139, 5), std::vector<uint8_t>(5, 0));  // alignment gap

  // An empty pattern: length 64, then 64 row ends.
  EXPECT_EQ(f.U16(304), 64u);
  EXPECT_EQ(f.Bytes(306, 64), std::vector<uint8_t>(64, 0));
  // Note 48 (octave 3, semitone 11) with instrument 1 on channel 0, row end,
  // 63 more row ends.
  EXPECT_EQ(f.U16(384), 67u);
  EXPECT_EQ(f.Bytes(386, 4), (std::vector<uint8_t>{0x20, 0x3B, 0x01, 0x00}));

  // Data pointers: high byte at 0x0D, low word at 0x0E.
  EXPECT_EQ(f[144 + 0x0D], 0);
  EXPECT_EQ(f.U16(144 + 0x0E), 464u / 16);
  EXPECT_EQ(f[224 + 0x0D], 0);
  EXPECT_EQ(f.U16(224 + 0x0E), 480u / 16);
  // Unsigned data: 0x01 + 0x80, -128 + 0x80, 0x7F + 0x80; then 16-bit -32768 and 0.
  EXPECT_EQ(f.Bytes(464, 3), (std::vector<uint8_t>{0x81, 0x00, 0xFF}));
  EXPECT_EQ(f.Bytes(480, 4), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x80}));
  EXPECT_EQ(f.size(), 484u);

  XmpLoaded loaded(f);
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.info.mod->smp, 2);
}

TEST(S3mSamples, HeaderFields) {
  SongHeader h = S3mSong(1, 0, 0, 1, 0);
  SongPtr song = NewSong(h);
  SampleRecord &s = song->samples[0];
  s.name = CopyText("Bass drum");
  s.file_name = CopyText("LONGFILENAME.SMP");
  s.flags = SMP_FLAG_16BIT | SMP_FLAG_STEREO | SMP_FLAG_LOOP;
  SetSampleChannels(s, std::vector<int16_t>(1000), std::vector<int16_t>(1000));
  s.loop_start = 100, s.loop_end = 300, s.volume = 48, s.frequency = 8363;
  const ModuleFile f = RunWriter(WriteS3mModule, *song);
  const size_t header = 144;  // 96 + 2 pointer bytes + 32 pan bytes = 130, padded
  EXPECT_EQ(f[header], 1);
  EXPECT_EQ(f.Text(header + 0x01, 12), "LONGFILENAME");
  EXPECT_EQ(f.U32(header + 0x10), 1000u);  // frames, for 16-bit and stereo alike
  EXPECT_EQ(f.U32(header + 0x14), 100u);
  EXPECT_EQ(f.U32(header + 0x18), 300u);
  EXPECT_EQ(f.Bytes(header + 0x1C, 4), (std::vector<uint8_t>{48, 0, 0, 0x07}));
  EXPECT_EQ(f.U32(header + 0x20), 8363u);
  EXPECT_EQ(f.Bytes(header + 0x24, 12), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(f.Text(header + 0x30, 28), Field("Bass drum", 28));
  EXPECT_EQ(f.Text(header + 0x4C, 4), "SCRS");
  // data at 224: 1000 frames x 2 bytes x 2 channels
  EXPECT_EQ(f.U16(header + 0x0E), 224u / 16);
  EXPECT_EQ(f.size(), 224u + 4000);
}

TEST(S3mSamples, FlagBits) {
  struct Case {
    uint16_t flags;
    uint8_t expected;
  } const cases[] = {
      {0, 0},
      {SMP_FLAG_LOOP, 1},
      {SMP_FLAG_STEREO, 2},
      {SMP_FLAG_16BIT, 4},
      {SMP_FLAG_PINGPONG, 0},
      {SMP_FLAG_LOOP | SMP_FLAG_PINGPONG | SMP_FLAG_16BIT, 5},
  };
  for (const Case &c : cases) {
    SongPtr song = NewSong(S3mSong(1, 0, 0, 1, 0));
    song->samples[0].flags = c.flags;
    EXPECT_EQ(RunWriter(WriteS3mModule, *song)[144 + 0x1F], c.expected) << c.flags;
  }
}

TEST(S3mSamples, EmptySampleKeepsItsMagicAndPointsAtTheNextData) {
  // Headers at 144 and 224, data of sample 1 at 304; sample 0 has none.
  SongPtr song = NewSong(S3mSong(1, 0, 0, 2, 0));
  SetSampleChannels(song->samples[1], {0, 0, 0});
  const ModuleFile f = RunWriter(WriteS3mModule, *song);
  EXPECT_EQ(f[144], 1);
  EXPECT_EQ(f.U32(144 + 0x10), 0u);
  EXPECT_EQ(f.Text(144 + 0x4C, 4), "SCRS");
  EXPECT_EQ(f.U16(144 + 0x0E), 304u / 16);
  EXPECT_EQ(f.U16(224 + 0x0E), 304u / 16);
  EXPECT_EQ(f.size(), 307u);
}

TEST(S3mSamples, NameFallsBackToTheInstrumentOfTheSameNumber) {
  SongHeader h = S3mSong(1, 0, 0, 2, 0);
  h.num_instruments = 1;
  SongPtr song = NewSong(h);
  song->instruments[0].name = CopyText("Inst0");
  const ModuleFile f = RunWriter(WriteS3mModule, *song);
  EXPECT_EQ(f.Text(144 + 0x30, 28), Field("Inst0", 28));
  EXPECT_EQ(f.Text(224 + 0x30, 28), Field("", 28));  // no instrument 1
}

// Song of `channels` channels and one pattern whose channel `c` plays track
// 1. With no orders or samples the pattern starts at 144: 96 + 2 pointer
// bytes + 32 pan bytes = 130, padded.
SongPtr OnePatternSong(uint8_t channels, uint32_t c, const std::vector<TrackRow> &rows) {
  SongPtr song = NewSong(S3mSong(channels, 0, 1, 0, 2));
  SetTrack(*song, 0, EncodeTrack({}));
  SetTrack(*song, 1, EncodeTrack(rows));
  song->pattern_tracks[c] = 1;
  return song;
}
constexpr size_t kPattern = 144;

TEST(S3mPattern, PackedCells) {
  struct Case {
    const char *what;
    TrackRow commands;
    std::vector<uint8_t> packed;  // row 0, before its end byte
  } const cases[] = {
      {"note 1", {{1, 0}}, {0x20, 0x00, 0x00}},
      {"note 13", {{1, 12}}, {0x20, 0x10, 0x00}},
      {"note 50", {{1, 49}}, {0x20, 0x41, 0x00}},    // 49 = 4 x 12 + 1
      {"note 120", {{1, 119}}, {0x20, 0x9B, 0x00}},  // octave 9, semitone 11
      {"note 121", {{1, 120}}, {0x20, 0xFF, 0x00}},  // no octave 10: no note
      {"note 254", {{1, 254}}, {0x20, 0xFE, 0x00}},
      {"note 255", {{1, 255}}, {0x20, 0xFE, 0x00}},
      {"instrument and volume", {{2, 2}, {15, 64}}, {0x60, 0xFF, 0x03, 0x40}},
      {"volume 0", {{15, 0}}, {0x40, 0x00}},
      {"effect D", {{34, 0x0F}}, {0x80, 4, 0x0F}},
      {"everything", {{1, 47}, {2, 0}, {15, 32}, {34, 0x0F}}, {0xE0, 0x3B, 0x01, 0x20, 4, 0x0F}},
  };
  for (const Case &c : cases) {
    SongPtr song = OnePatternSong(1, 0, {c.commands});
    const ModuleFile f = RunWriter(WriteS3mModule, *song);
    std::vector<uint8_t> expected = c.packed;
    expected.resize(c.packed.size() + 64, 0);  // the end of row 0, then 63 empty rows
    EXPECT_EQ(f.U16(kPattern), expected.size()) << c.what;
    EXPECT_EQ(f.Bytes(kPattern + 2, f.size() - kPattern - 2), expected) << c.what;
  }
}

TEST(S3mPattern, ChannelNumberInTheWhatByteAndEmptyCellsSkipped) {
  SongPtr song = OnePatternSong(6, 5, {{}, {{1, 0}}});
  const ModuleFile f = RunWriter(WriteS3mModule, *song);
  // row 0 empty; row 1: channel 5 with note 1, no instrument
  EXPECT_EQ(f.Bytes(kPattern + 2, 5), (std::vector<uint8_t>{0x00, 0x25, 0x00, 0x00, 0x00}));
  EXPECT_EQ(f.U16(kPattern), 64u + 3);
}

TEST(S3mPattern, SixtyFourRowsWhateverTheRowCount) {
  std::vector<TrackRow> rows(66);
  rows[63] = {{1, 0}};
  rows[64] = {{1, 0}};  // past the pattern's end
  SongPtr song = OnePatternSong(1, 0, rows);
  song->pattern_rows[0] = 32;
  const ModuleFile f = RunWriter(WriteS3mModule, *song);
  std::vector<uint8_t> expected(63, 0);
  expected.insert(expected.end(), {0x20, 0x00, 0x00, 0x00});
  EXPECT_EQ(f.Bytes(kPattern + 2, f.size() - kPattern - 2), expected);
}

TEST(S3mPattern, ChannelsFrom32OnAreLeftOut) {
  SongHeader h = S3mSong(34, 1, 1, 0, 2);  // players refuse a song without orders
  for (int c = 0; c < 34; ++c) h.channel_pan[c] = c < 31 ? 0x20 : 0xE0;
  SongPtr song = NewSong(h);
  SetTrack(*song, 0, EncodeTrack({}));
  SetTrack(*song, 1, EncodeTrack({{{1, 0}}}));
  song->pattern_tracks[31] = 1;
  song->pattern_tracks[33] = 1;
  const ModuleFile f = RunWriter(WriteS3mModule, *song);
  EXPECT_EQ(f[0x40 + 30], 30);  // the 31st left channel
  EXPECT_EQ(f[0x40 + 31], 8);   // the only right channel written
  // the order byte still leaves the pattern at 144
  EXPECT_EQ(f.Bytes(kPattern + 2, 4), (std::vector<uint8_t>{0x20 | 31, 0x00, 0x00, 0x00}));
  EXPECT_EQ(f.U16(kPattern), 64u + 3);
  XmpLoaded loaded(f);
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.info.mod->chn, 32);
}

TEST(S3mPattern, PatternsPastTheParapointersReachKeepPointerZero) {
  // Every cell of 32 channels is 6 bytes: a row is 193 bytes, a pattern 2 +
  // 64 x 193 = 12354, 773 paragraphs when padded. Patterns start at 336
  // (96 + 200 pointer bytes + 32 = 328, padded), paragraph 21; pattern p at
  // 21 + 773p, which passes 0xFFFF from p = 85 on.
  SongPtr song = NewSong(S3mSong(32, 0, 100, 0, 1));
  SetTrack(*song, 0, EncodeTrack(std::vector<TrackRow>(64, {{1, 47}, {2, 0}, {15, 64}, {34, 0x0F}})));
  const ModuleFile f = RunWriter(WriteS3mModule, *song);
  for (uint32_t p = 0; p < 100; ++p) ASSERT_EQ(f.U16(96 + 2 * p), p <= 84 ? 21 + 773 * p : 0) << p;
  EXPECT_EQ(f.size(), 16u * (21 + 773 * 84) + 12354);
  EXPECT_EQ(f.U16(16 * (21 + 773 * 84)), 12352u);
}

TEST(S3mSamples, DataPastThe24BitPointersReachIsDeclaredEmpty) {
  // Headers at 144 and 224, sample 0's 2^28 bytes from 304: sample 1's data
  // would start at paragraph 19 + 2^24, past 0xFFFFFF.
  SongPtr song = NewSong(S3mSong(1, 0, 0, 2, 0));
  SetPlaceholderChannels(song->samples[0], 1u << 28, 1);
  SetPlaceholderChannels(song->samples[1], 10, 1);
  DecodeContext ctx{};
  ctx.song = song.get();
  ctx.skip_samples = true;
  WriteS3mModule(ctx);
  const ModuleFile f{std::vector<uint8_t>(ctx.output.data, ctx.output.data + 304)};
  const uint32_t length = ctx.output.length;
  OutputRelease(ctx.output);
  EXPECT_EQ(length, 304u + (1u << 28));
  EXPECT_EQ(f.U16(144 + 0x0E), 19u);
  EXPECT_EQ(f.U32(224 + 0x10), 0u);  // length
  EXPECT_EQ(f[224 + 0x0D], 0);
  EXPECT_EQ(f.U16(224 + 0x0E), 0u);
}

// A sample's data pointer is 24 bits: the byte at 0x0D holds bits 16..23,
// the u16 at 0x0E bits 0..15, in paragraphs. Past 1 MiB the high byte is
// needed, or sample 1 would point into sample 0. (libxmp 4.5 reads only the
// low word, so it cannot be the judge here; the layout is.)
TEST(S3mSamples, DataPastOneMebibyteIsFoundThroughThePointersHighByte) {
  constexpr uint32_t kLong = (1u << 20) + 1000;  // 8-bit frames: sample 1 starts past 1 MiB
  SongPtr song = NewSong(S3mSong(1, 1, 1, 2, 1));
  SetTrack(*song, 0, EncodeTrack({}));
  std::vector<int16_t> ramp(kLong);
  for (uint32_t i = 0; i < kLong; ++i) ramp[i] = static_cast<int16_t>(static_cast<uint16_t>((i % 251) << 8));
  SetSampleChannels(song->samples[0], ramp);
  const std::vector<int16_t> tail = {0x1100, 0x2200, -0x3300, 0x4400, -0x5500, 0x6600, -0x7700, 0x0800};
  SetSampleChannels(song->samples[1], tail);
  const ModuleFile f = RunWriter(WriteS3mModule, *song);

  std::vector<uint8_t> unsigned_tail;  // S3M stores unsigned 8-bit values
  for (const int16_t v : tail) unsigned_tail.push_back(static_cast<uint8_t>((v >> 8) ^ 0x80));
  for (uint32_t s = 0; s < 2; ++s) {
    const uint32_t header = 16 * f.U16(0x60 + 1 + 2 * s);  // the pointers follow the one order
    const uint32_t paragraph = f.U8(header + 0x0D) << 16 | f.U16(header + 0x0E);
    if (s == 0) {
      EXPECT_EQ(f.Bytes(16 * paragraph, 3), (std::vector<uint8_t>{0x80, 0x81, 0x82}));
    } else {
      EXPECT_GE(paragraph, 0x10000u);
      EXPECT_EQ(f.Bytes(16 * paragraph, tail.size()), unsigned_tail);
    }
  }
}

TEST(S3mHeader, CountsAreCutToWhatPlayersLoad) {
  SongPtr song = NewSong(S3mSong(4, 300, 300, 300, 0));
  const ModuleFile f = RunWriter(WriteS3mModule, *song);
  EXPECT_EQ(f.U16(0x20), 255u);
  EXPECT_EQ(f.U16(0x22), 255u);
  EXPECT_EQ(f.U16(0x24), 255u);
  // 96 + 255 orders + 2 x 510 pointer bytes + 32 = 1403, padded to 1408
  EXPECT_EQ(f.U16(96 + 255), 1408u / 16);
  EXPECT_EQ(f.U16(96 + 255 + 2 * 255), (1408u + 80 * 255) / 16);
  XmpLoaded loaded(f);
  EXPECT_EQ(loaded.result, 0);
}

}  // namespace

}  // namespace unkwz
