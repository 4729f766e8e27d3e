// SPDX-License-Identifier: Zlib
#include "pack/serialise.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/heap.h"
#include "pack/song_builder.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
// Reads little-endian without a bounds check, so both bytes must lie inside the buffer.
uint32_t U16At(const std::vector<uint8_t> &b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t U32At(const std::vector<uint8_t> &b, size_t at) { return U16At(b, at) | (U16At(b, at + 2) << 16); }
// The range must lie within the buffer: at + n past its end is undefined behaviour, not a shorter
// result.
std::vector<uint8_t> Slice(const std::vector<uint8_t> &b, size_t at, size_t n) {
  return std::vector<uint8_t>(b.begin() + at, b.begin() + at + n);
}

TEST(SerialiseSongData, EmptySongIsTwoAbsentTextsAndTheHeader) {
  SongPtr song(MakeSong(SongHeader{}));
  // Both versions agree here because they differ in the file names of instruments and samples, and
  // this song has neither. Without the plugin flag there is no plugin marker either.
  for (uint8_t version : {4, 5}) {
    const std::vector<uint8_t> bytes = SerialiseSongData(*song, version);
    EXPECT_EQ(bytes, std::vector<uint8_t>(2 + 422, 0));
  }
}

// A song with one of everything, and where each item must land when the
// layout tables are followed by hand.
class SerialiseLayout : public testing::Test {
 protected:
  void SetUp() override {
    SongHeader h{};
    h.num_channels = 2;
    h.num_orders = 2;
    h.restart_position = 0x0102;
    h.num_patterns = 1;
    h.num_tracks = 1;
    h.num_instruments = 1;
    h.num_samples = 2;
    h.initial_speed = 6;
    h.initial_tempo = 125;
    h.flags = SONG_FLAG_IT | SONG_FLAG_PLUGINS;
    h.mix_volume = -2;
    // The last element of this array and of the next one is set, so a wrong element size or count
    // in the header shows up as a shifted value.
    h.channel_pan[63] = 0x3F;
    h.fixed_macros[127] = 0xBEEF;
    // The counts have to be in the header by now, because the lines below fill the song's arrays
    // without allocating them.
    song.reset(MakeSong(h));
    song->name = CopyText("AB");
    song->message = CopyText("c");
    song->order_list[0] = 0;
    song->order_list[1] = 0xFE;
    // The two bytes of each number differ, so a swapped byte order cannot pass unnoticed.
    song->pattern_tracks[0] = 0x0A0B;
    song->pattern_tracks[1] = 0x0C0D;
    song->pattern_rows[0] = 64;
    SetTrack(*song, 0, {0x11, 0x05, 0x20});
    InstrumentRecord &ins = song->instruments[0];
    ins.name = CopyText("I");
    ins.file_name = CopyText("i.xi");
    ins.flags = INS_FLAG_MUTE;
    ins.panning = -1;
    ins.filter_resonance = 0x77;
    SampleRecord &s0 = song->samples[0];
    s0.file_name = CopyText("f");
    s0.frequency = 8363;
    s0.flags = SMP_FLAGS_SHARED_VORBIS;
    s0.compressed_size = -1;
    s0.shared_header_length = 0x1234;
    // Sample 0 has the flags that make this field part of its record, which grows from 41 to 43
    // bytes.
    s0.shared_header_source = -3;
    SampleRecord &s1 = song->samples[1];
    s1.name = CopyText("s1");
    s1.flags = SMP_FLAG_LOSSY;  // without PREDICTION: no source follows
    // Set to a non-zero value although it must not be written. If it were, the plugin data would
    // start two bytes late and the comparison would fail.
    s1.shared_header_source = 5;
    SetChannelPlugins(*song, {1, 2, 3, 4, 5, 6, 7, 8});
    SetPluginSlot(*song, 2, {0xAA, 0xBB});
    // An empty slot that is present differs from an absent one: it still gets an entry, with
    // length 0.
    SetPluginSlot(*song, 31, {});
  }

  SongPtr song;
};

TEST_F(SerialiseLayout, Version5PutsEveryItemWhereTheLayoutSays) {
  const std::vector<uint8_t> b = SerialiseSongData(*song, 5);
  EXPECT_EQ(Slice(b, 0, 5), (std::vector<uint8_t>{'A', 'B', 0, 'c', 0}));
  // "AB" and "c" with their 0 bytes take 3 + 2 bytes.
  constexpr size_t kHeader = 5;
  EXPECT_EQ(b[kHeader + 0], 2);                  // num_channels
  EXPECT_EQ(U16At(b, kHeader + 1), 2u);          // num_orders
  EXPECT_EQ(U16At(b, kHeader + 3), 0x0102u);     // restart_position
  EXPECT_EQ(U16At(b, kHeader + 11), 2u);         // num_samples
  EXPECT_EQ(b[kHeader + 14], 125);               // initial_tempo
  EXPECT_EQ(U32At(b, kHeader + 15), SONG_FLAG_IT | SONG_FLAG_PLUGINS);
  EXPECT_EQ(b[kHeader + 21], 0xFE);              // mix_volume -2
  EXPECT_EQ(b[kHeader + 86 + 63], 0x3F);         // channel_pan[63]
  // 166 + 2 x 127 = 420, so this entry fills the last two bytes of the 422-byte header.
  EXPECT_EQ(U16At(b, kHeader + 166 + 254), 0xBEEFu);  // fixed_macros[127]

  // From here on the offset moves past each item by its exact size, so an item of the wrong length
  // also upsets the checks after it.
  size_t at = kHeader + 422;
  EXPECT_EQ(Slice(b, at, 2), (std::vector<uint8_t>{0, 0xFE}));  // order list
  at += 2;
  // One pattern of two channels has two 16-bit track numbers, followed by one 16-bit row count.
  EXPECT_EQ(Slice(b, at, 6), (std::vector<uint8_t>{0x0B, 0x0A, 0x0D, 0x0C, 64, 0}));  // tracks, rows
  at += 6;
  // A 32-bit length comes before the track's bytes.
  EXPECT_EQ(Slice(b, at, 7), (std::vector<uint8_t>{3, 0, 0, 0, 0x11, 0x05, 0x20}));  // one track
  at += 7;
  EXPECT_EQ(Slice(b, at, 7), (std::vector<uint8_t>{'I', 0, 'i', '.', 'x', 'i', 0}));  // name, file name
  at += 7;
  EXPECT_EQ(U32At(b, at), INS_FLAG_MUTE);
  EXPECT_EQ(U16At(b, at + 813), 0xFFFFu);  // panning -1
  EXPECT_EQ(b[at + 825], 0x77);            // filter_resonance, the last byte
  at += 826;
  EXPECT_EQ(Slice(b, at, 3), (std::vector<uint8_t>{0, 'f', 0}));  // no name, file name "f"
  at += 3;
  EXPECT_EQ(U32At(b, at), 8363u);
  EXPECT_EQ(U16At(b, at + 20), SMP_FLAGS_SHARED_VORBIS);
  EXPECT_EQ(U32At(b, at + 35), 0xFFFFFFFFu);  // compressed_size -1
  EXPECT_EQ(U16At(b, at + 39), 0x1234u);
  EXPECT_EQ(U16At(b, at + 41), 0xFFFDu);      // shared_header_source -3
  at += 43;
  EXPECT_EQ(Slice(b, at, 4), (std::vector<uint8_t>{'s', '1', 0, 0}));  // name, no file name
  at += 4;
  EXPECT_EQ(U16At(b, at + 20), SMP_FLAG_LOSSY);
  at += 41;  // nothing follows this record
  // Each slot is written as its number plus one, then a 32-bit length and the data. The added one
  // keeps slot 0 apart from the 0 that ends the list.
  const std::vector<uint8_t> plugins = {1, 1, 2, 3, 4, 5, 6, 7, 8,  // marker, table
                                        3, 2, 0, 0, 0, 0xAA, 0xBB,   // slot 2
                                        32, 0, 0, 0, 0,              // slot 31, empty data
                                        0};
  // Comparing up to the end of the buffer also shows that nothing follows the closing 0.
  EXPECT_EQ(Slice(b, at, b.size() - at), plugins);
}

TEST_F(SerialiseLayout, Version4LeavesOutTheFileNames) {
  const std::vector<uint8_t> v5 = SerialiseSongData(*song, 5);
  const std::vector<uint8_t> v4 = SerialiseSongData(*song, 4);
  // The file names: "i.xi" and "f" with their 0 bytes, and the lone 0 of
  // sample 1's absent one: 5 + 2 + 1 bytes.
  ASSERT_EQ(v5.size() - v4.size(), 8u);
  // Texts, header, order list, tracks with rows, and the one track: 442 bytes, the same in both
  // versions because no file name comes before the instrument.
  constexpr size_t kInstrument = 5 + 422 + 2 + 6 + 7;
  EXPECT_EQ(Slice(v4, kInstrument, 2), (std::vector<uint8_t>{'I', 0}));
  EXPECT_EQ(U32At(v4, kInstrument + 2), INS_FLAG_MUTE);
  EXPECT_EQ(v4[kInstrument + 2 + 826], 0);  // sample 0: the absent name only
  // The record starts right after the single 0 of the absent name. In version 5 the file name "f"
  // would stand between them.
  EXPECT_EQ(U32At(v4, kInstrument + 2 + 826 + 1), 8363u);
}

TEST_F(SerialiseLayout, PluginDataOnlyWithTheSongFlag) {
  const size_t with_plugins = SerialiseSongData(*song, 5).size();
  song->header.flags &= ~SONG_FLAG_PLUGINS;
  // The song still holds its plugin data, but without the flag the whole block goes, marker and
  // closing 0 included: 9 + 7 + 5 + 1 = 22 bytes.
  EXPECT_EQ(SerialiseSongData(*song, 5).size(), with_plugins - 22);

  // With the flag but no channel table: marker 0, then the chunks.
  song->header.flags |= SONG_FLAG_PLUGINS;
  HeapFree(song->channel_plugins);
  // The null pointer is what selects marker 0. Left as it was, it would point to freed memory when
  // the song is serialised again.
  song->channel_plugins = nullptr;
  const std::vector<uint8_t> b = SerialiseSongData(*song, 5);
  EXPECT_EQ(Slice(b, b.size() - 14, 14),
            (std::vector<uint8_t>{0, 3, 2, 0, 0, 0, 0xAA, 0xBB, 32, 0, 0, 0, 0, 0}));
  // Only the table's eight bytes are gone, since its marker is still written as 0: 22 - 8 leaves
  // the 14 bytes compared above.
  EXPECT_EQ(b.size(), with_plugins - 8);
}
}  // namespace

}  // namespace unkwz
