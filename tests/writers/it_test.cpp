// SPDX-License-Identifier: Zlib
// The IT file's header, order list, parapointer tables, edit history, MIDI
// configuration and message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "writers/it_test_support.h"

namespace unkwz {
namespace {
using namespace it_test;

TEST(ItHeader, EmptySongIsHeaderOrderEndAndEditHistory) {
  OwnedSong song = MakeItSong(ItHeader(0));
  const ItFile file = WriteIt(*song);
  // 192 header bytes, the closing order 255, no parapointers, the u16 edit history.
  ASSERT_EQ(file.size(), 192u + 1 + 2);
  EXPECT_EQ(file.Text(0, 4), "IMPM");
  EXPECT_EQ(file.U16(0x20), 1u);  // OrdNum counts the closing 255
  EXPECT_EQ(file.U8(192), 255u);
  EXPECT_EQ(file.U16(193), 0u);
  EXPECT_EQ(file.U16(0x28), 0x0214u);
  EXPECT_EQ(file.U16(0x2A), 0x0214u);
  EXPECT_EQ(file.U16(0x2E), 0x0002u);  // edit history only
  EXPECT_EQ(file.U16(0x36), 0u);
  EXPECT_EQ(file.U32(0x38), 0u);
}

TEST(ItHeader, FieldsCopiedFromTheSongHeader) {
  SongHeader h = ItHeader(2, SONG_FLAG_INSTRUMENT_MODE);
  h.num_instruments = 2;
  h.num_samples = 3;
  h.num_patterns = 1;
  h.global_volume = 128;
  h.initial_speed = 6;
  h.initial_tempo = 125;
  h.pan_separation = 48;
  OwnedSong song = MakeItSong(h);
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(file.U16(0x1E), 0u);  // row highlight
  EXPECT_EQ(file.U16(0x22), 2u);
  EXPECT_EQ(file.U16(0x24), 3u);
  EXPECT_EQ(file.U16(0x26), 1u);
  EXPECT_EQ(file.U8(0x30), 128u);
  EXPECT_EQ(file.U8(0x32), 6u);
  EXPECT_EQ(file.U8(0x33), 125u);
  EXPECT_EQ(file.U8(0x34), 48u);
  EXPECT_EQ(file.U8(0x35), 0u);  // pitch wheel depth
  EXPECT_EQ(file.U32(0x3C), 0u);

  // Without instrument mode the instruments are not counted.
  song->header.flags = SONG_FLAG_IT;
  EXPECT_EQ(WriteIt(*song).U16(0x22), 0u);
}

struct FlagsCase {
  uint32_t song_flags;
  uint16_t it_flags;
};

TEST(ItHeader, FlagsFromSongFlags) {
  const FlagsCase cases[] = {
      {0, 0x0031},  // stereo, old effects, compatible Gxx
      {SONG_FLAG_INSTRUMENT_MODE | SONG_FLAG_LINEAR_SLIDES | SONG_FLAG_NO_OLD_EFFECTS, 0x002D},
      {SONG_FLAG_NO_OLD_EFFECTS | SONG_FLAG_NO_COMPAT_GXX, 0x0001},
      {SONG_FLAG_IT_BIT12 | SONG_FLAG_NO_COMPAT_GXX, 0x1011},
      // Bits with no IT meaning set nothing.
      {SONG_FLAG_S3M | SONG_FLAG_MOD | SONG_FLAG_ALT_TRACKER_NAME | SONG_FLAG_AMIGA_LIMITS, 0x0031},
  };
  for (const FlagsCase &c : cases) {
    OwnedSong song = MakeItSong(ItHeader(1, c.song_flags));
    EXPECT_EQ(WriteIt(*song).U16(0x2C), c.it_flags) << std::hex << c.song_flags;
  }
}

struct MixCase {
  int8_t code;
  uint8_t mix;
};

TEST(ItHeader, MixVolumeFromItsCode) {
  // Negative codes: code + 52. Others: trunc(e^(0.155 s) + 51) to 8 bits,
  // e.g. s = 28: e^4.34 = 76.7 -> 127; s = 35: e^5.425 = 227.0 -> 278 -> 22.
  const MixCase cases[] = {{-52, 0}, {-1, 51}, {0, 52},   {10, 55},  {20, 73},
                           {28, 127}, {29, 140}, {34, 245}, {35, 22}, {-128, 180}};
  for (const MixCase &c : cases) {
    SongHeader h = ItHeader(1);
    h.mix_volume = c.code;
    OwnedSong song = MakeItSong(h);
    EXPECT_EQ(WriteIt(*song).U8(0x31), c.mix) << int{c.code};
  }
}

TEST(ItHeader, ChannelPansAndVolumes) {
  SongHeader h = ItHeader(5);
  const uint8_t pans[5] = {0, 128, 255, 127, 200};
  const uint8_t volumes[5] = {64, 32, 0, 7, 1};
  std::memcpy(h.channel_pan, pans, 5);
  std::memcpy(h.channel_volume, volumes, 5);
  h.channel_pan[10] = 200;  // past num_channels: not looked at
  h.channel_volume[10] = 50;
  OwnedSong song = MakeItSong(h);
  const ItFile file = WriteIt(*song);
  // pan x 64 / 255: 0, 32, 64; 127 is surround (100); 200 x 64 / 255 = 50.
  const uint8_t expected_pans[5] = {0, 32, 64, 100, 50};
  for (uint32_t c = 0; c < 5; ++c) {
    EXPECT_EQ(file.U8(0x40 + c), expected_pans[c]) << c;
    EXPECT_EQ(file.U8(0x80 + c), volumes[c]) << c;
  }
  for (uint32_t c = 5; c < 64; ++c) {
    EXPECT_EQ(file.U8(0x40 + c), 128u) << c;  // disabled
    EXPECT_EQ(file.U8(0x80 + c), 0u) << c;
  }
}

TEST(ItHeader, MoreThan64ChannelsFillAll64Places) {
  SongHeader h = ItHeader(70);
  for (uint32_t c = 0; c < 64; ++c) h.channel_pan[c] = 255;
  OwnedSong song = MakeItSong(h);
  const ItFile file = WriteIt(*song);
  for (uint32_t c = 0; c < 64; ++c) EXPECT_EQ(file.U8(0x40 + c), 64u) << c;
}

TEST(ItHeader, SongNameKeepsItsFirst26Bytes) {
  OwnedSong song = MakeItSong(ItHeader(1));
  song->name = CopyText("abcdefghijklmnopqrstuvwxyz0123");  // 30 characters
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(file.Text(0x04, 26), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(file.U16(0x1E), 0u);  // no spill into the row highlight

  OwnedSong unnamed = MakeItSong(ItHeader(1));
  EXPECT_EQ(WriteIt(*unnamed).Text(0x04, 26), std::string(26, '\0'));
}

TEST(ItOrders, CopiedUnchangedThenClosedBy255) {
  SongHeader h = ItHeader(1);
  h.num_orders = 3;
  OwnedSong song = MakeItSong(h);
  song->order_list[0] = 2;
  song->order_list[1] = 254;  // IT's own markers pass through
  song->order_list[2] = 0;
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(file.U16(0x20), 4u);
  EXPECT_EQ(file.Bytes(192, 4), (std::vector<uint8_t>{2, 254, 0, 255}));
}

TEST(ItOrders, SixtyFiveThousandFiveHundredThirtyFiveOrdersAreCutToFitOrdNum) {
  SongHeader h = ItHeader(1);
  h.num_orders = 0xFFFF;
  OwnedSong song = MakeItSong(h);
  std::memset(song->order_list, 7, 0xFFFF);
  const ItFile file = WriteIt(*song);
  // OrdNum = 65534 orders + the closing 255, the largest 16-bit count.
  EXPECT_EQ(file.U16(0x20), 0xFFFFu);
  EXPECT_EQ(file.U8(192 + 65533), 7u);
  EXPECT_EQ(file.U8(192 + 65534), 255u);
  EXPECT_EQ(file.size(), 192u + 0xFFFF + 2);
}

TEST(ItParapointers, EverySlotPointsAtItsHeader) {
  SongHeader h = ItHeader(4, SONG_FLAG_INSTRUMENT_MODE);
  h.num_instruments = 2;
  h.num_samples = 3;
  h.num_patterns = 1;
  OwnedSong song = MakeItSong(h);
  song->pattern_rows[0] = 64;
  const ItFile file = WriteIt(*song);
  // Tables at 193 (after the lone 255), 6 x 4 = 24 bytes, then the edit
  // history at 217..218; the headers follow back to back from 219.
  ASSERT_EQ(file.TableStart(), 193u);
  EXPECT_EQ(file.U16(217), 0u);
  const uint32_t expected[6] = {219, 219 + 557, 219 + 2 * 557, 219 + 2 * 557 + 80,
                                219 + 2 * 557 + 160, 219 + 2 * 557 + 240};
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(file.U32(193 + 4 * k), expected[k]) << k;
  EXPECT_EQ(file.Text(file.InstrumentPointer(0), 4), "IMPI");
  EXPECT_EQ(file.Text(file.InstrumentPointer(1), 4), "IMPI");
  for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(file.Text(file.SamplePointer(s), 4), "IMPS") << s;
  const uint32_t pattern = file.PatternPointer(0);
  EXPECT_EQ(file.U16(pattern + 2), 64u);
  // The empty pattern is the last thing in the file (the samples have no data).
  EXPECT_EQ(file.size(), pattern + 8 + 64);
}

TEST(ItParapointers, WithoutInstrumentModeTheSampleTableComesFirst) {
  SongHeader h = ItHeader(4);
  h.num_instruments = 2;
  h.num_samples = 3;
  h.num_patterns = 1;
  OwnedSong song = MakeItSong(h);
  const ItFile file = WriteIt(*song);
  // 16 bytes of tables at 193, the edit history at 209, the first IMPS at 211.
  EXPECT_EQ(file.U32(193), 211u);
  EXPECT_EQ(file.U32(197), 291u);
  EXPECT_EQ(file.U32(201), 371u);
  EXPECT_EQ(file.U32(205), 451u);  // the pattern, after three sample headers
  EXPECT_EQ(file.Text(211, 4), "IMPS");
  EXPECT_EQ(file.size(), 451u + 8);  // a pattern of 0 rows is its header alone
}

TEST(ItMessage, StoredWithItsTerminatorAfterThePluginChunks) {
  OwnedSong song = MakeItSong(ItHeader(1, SONG_FLAG_PLUGINS));
  song->message = CopyText("ab");
  SetPluginSlot(*song, 0, {1, 2, 3});
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(file.U16(0x2E), 0x0003u);  // message and edit history
  EXPECT_EQ(file.U16(0x36), 3u);
  // Edit history at 193..194, the chunk "FX00", length 3, 3 bytes at 195..205.
  EXPECT_EQ(file.Text(195, 4), "FX00");
  EXPECT_EQ(file.U32(0x38), 206u);
  EXPECT_EQ(file.Text(206, 3), std::string("ab\0", 3));
  EXPECT_EQ(file.size(), 209u);
}

TEST(ItMessage, LineBreaksStayAsStored) {
  OwnedSong song = MakeItSong(ItHeader(1));
  song->message = CopyText("a\rb\nc");
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(file.U32(0x38), 195u);
  EXPECT_EQ(file.Text(195, 6), std::string("a\rb\nc\0", 6));
}

TEST(ItMessage, TooLongForTheLengthFieldKeeps65534Characters) {
  OwnedSong song = MakeItSong(ItHeader(1));
  const std::string text(70000, 'm');
  song->message = CopyText(text.c_str());
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(file.U16(0x36), 0xFFFFu);  // 65534 characters and the terminator
  EXPECT_EQ(file.U32(0x38), 195u);
  EXPECT_EQ(file.U8(195 + 65533), uint32_t{'m'});
  EXPECT_EQ(file.U8(195 + 65534), 0u);
  EXPECT_EQ(file.size(), 195u + 65535);
}

// Tracks for the macro test, as raw event bytes.
struct MacroCase {
  const char *what;
  bool sfx_set;
  std::vector<std::vector<uint8_t>> tracks;
  bool block;
};

TEST(ItMacros, BlockWrittenOnlyForDefinedAndUsedMacros) {
  const std::vector<uint8_t> z = EncodeTrack({{{47, 0x80}}});
  const std::vector<uint8_t> sfx = EncodeTrack({{}, {{43, 0xF3}}});
  const std::vector<uint8_t> other_s = EncodeTrack({{{43, 0xE3}}, {{1, 48}}});
  const MacroCase cases[] = {
      {"Z used", true, {z}, true},
      {"SFx used", true, {sfx}, true},
      {"Z used, no parametered macro", false, {z}, false},
      {"S other than SFx", true, {other_s}, false},
      {"no macro command", true, {EncodeTrack({{{1, 48}}})}, false},
      {"use in a later track", true, {other_s, other_s, z}, true},
      // Every pair counts, also those after a 0 id and in events of 0 rows.
      {"after a 0 id", true, {{0x12, 0, 0, 47, 1, 0}}, true},
      {"in a 0-row event", true, {{0x01, 47, 0x10, 0}}, true},
      {"after the 0 header", true, {{0x11, 1, 48, 0, 0x11, 47, 0}}, false},
      // Bounded by the stored bytes: a pair cut off by the end is no command.
      {"cut-off pair", true, {{0x12, 1, 48, 47}}, false},
      {"complete pairs of a cut-off event", true, {{0x1F, 1, 48, 47, 2, 9}}, true},
  };
  for (const MacroCase &c : cases) {
    SongHeader h = ItHeader(1);
    h.num_tracks = static_cast<uint16_t>(c.tracks.size());
    if (c.sfx_set) h.sfx_macros[15] = 1;
    h.fixed_macros[0] = 0x0180;  // fixed macros alone never make a block
    OwnedSong song = MakeItSong(h);
    for (uint32_t t = 0; t < c.tracks.size(); ++t) SetTrack(*song, t, c.tracks[t]);
    const ItFile file = WriteIt(*song);
    // No pattern refers to the tracks: they are scanned all the same.
    EXPECT_EQ(file.U16(0x2E), c.block ? 0x000Au : 0x0002u) << c.what;
    EXPECT_EQ(file.size(), 195u + (c.block ? 4896 : 0)) << c.what;
    if (c.block && file.size() == 195u + 4896) {
      EXPECT_EQ(file.Text(195, 3), std::string("FF\0", 3)) << c.what;
      EXPECT_EQ(file.Text(195 + 288 + 15 * 32, 8), std::string("F0F000z\0", 8)) << c.what;
    }
  }
}

TEST(ItMacros, BlockStandsBetweenEditHistoryAndMessage) {
  SongHeader h = ItHeader(1);
  h.num_tracks = 1;
  h.sfx_macros[0] = 2;
  OwnedSong song = MakeItSong(h);
  SetTrack(*song, 0, EncodeTrack({{{47, 1}}}));
  song->message = CopyText("x");
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(file.U16(0x2E), 0x000Bu);
  EXPECT_EQ(file.U32(0x38), 195u + 4896);
  EXPECT_EQ(file.Text(195 + 288, 8), std::string("F0F001z\0", 8));
}
}  // namespace

}  // namespace unkwz
