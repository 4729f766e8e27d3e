// SPDX-License-Identifier: Zlib
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "container/parser.h"
#include "container/song_data_bytes.h"
#include "support/decode_helpers.h"
#include "support/literal_pack.h"
#include "unkwz.h"
#include "pack/serialise.h"
#include "support/random_song.h"
#include "support/song_compare.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
// The outcome of one read, with cursor and overrun copied out because the input view they come
// from is local to Read. The song is held by a SongPtr, so a test may look at its fields for as
// long as the result lives.
struct ReadResult {
  Status status;
  SongPtr song;
  uint32_t cursor;
  bool overrun;
};

// Each call reads into a fresh song, so nothing carries over between versions or cases of a loop.
// The sample area offset matters to the data_offset checks alone; the other tests leave it at 0.
ReadResult Read(const std::vector<uint8_t> &bytes, uint8_t version, uint32_t sample_area_offset = 0) {
  InputView data = MakeInputView(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The song gets its owner before the read starts, so it is released on a failed status too.
  SongPtr song(NewSong());
  const Status status = ReadSongData(data, *song, version, sample_area_offset);
  // Cursor and overrun are taken after ReadSongData has returned, so they show where the read
  // stopped.
  return {status, std::move(song), data.cursor, data.overrun};
}

// Copies a pointer and length into a vector so that blocks compare by content. A null pointer
// gives an empty vector, just as a block of length 0 does; a test that must tell the two apart has
// to check the pointer itself.
std::vector<uint8_t> Block(const uint8_t *data, uint32_t length) {
  return data ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>{};
}

// ---- round trips through the writer ------------------------------------------

TEST(ReadSongData, ReadsBackEveryFieldOfRandomSongs) {
  for (uint8_t version : {4, 5}) {
    // Fixed seeds, 1238 for version 4 and 1239 for version 5, make a failure repeatable. The
    // generator runs on through all 60 rounds, so the song of round 17 comes up again only if
    // rounds 0 to 16 are generated first.
    std::mt19937 rng(1234 + version);
    for (int round = 0; round < 60; ++round) {
      // The unary plus promotes the uint8_t to int; without it the stream would print a character
      // instead of the number.
      SCOPED_TRACE(testing::Message() << "version " << +version << ", round " << round);
      RandomSongOptions options;
      options.version = version;
      SongPtr original(MakeRandomSong(rng, options));
      const std::vector<uint8_t> bytes = SerialiseSongData(*original, version);
      ReadResult read = Read(bytes, version);
      ASSERT_EQ(read.status, Status::kOk);
      EXPECT_TRUE(SongsEqual(*original, *read.song));
      // Reader and writer agree on every length: all bytes used, none missing.
      EXPECT_EQ(read.cursor, bytes.size());
      // The cursor check alone is not enough: a read that runs short also ends with the cursor at
      // the end of the bytes, and the overrun flag is what tells the two apart.
      EXPECT_FALSE(read.overrun);
    }
  }
}

// ---- field offsets, from bytes laid out by hand ------------------------------

// Byte i of a record holds the low 8 bits of (i + seed): every field then
// has a value that tells its offset.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // The cast drops the high bits, so the pattern repeats after 256 bytes: with seed 0, byte 420
  // (0x1A4) holds 0xA4.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i + seed);
  return bytes;
}
// The 16-bit value a little-endian reader finds at an offset of such a record. Each byte is masked
// by itself, so a wrap between the two does not carry: offset 255 with seed 0 gives 0x00FF.
uint16_t Pattern16(size_t offset, uint32_t seed) {
  return static_cast<uint16_t>(((offset + seed) & 0xFF) | (((offset + 1 + seed) & 0xFF) << 8));
}
// Two 16-bit halves, low half first: offset 0 with seed 0x40 gives 0x43424140.
uint32_t Pattern32(size_t offset, uint32_t seed) {
  return Pattern16(offset, seed) | (static_cast<uint32_t>(Pattern16(offset + 2, seed)) << 16);
}

TEST(ReadSongData, DecodesHeaderFieldsAtTheirOffsets) {
  // With seed 0 a byte equals its own offset, so an expected value below can be read directly as a
  // position: initial_speed 13 sits at byte 13.
  std::vector<uint8_t> header = Pattern(422, 0);
  // Counts kept small so that the tables stay small; flags without plugins.
  header[0] = 3;                   // num_channels
  header[5] = 1, header[6] = 0;    // num_patterns 1
  // A zero track, instrument or sample count means that no such records are expected after the
  // header. Left at the pattern values, these counts would ask for thousands of them.
  header[7] = 0, header[8] = 0;    // num_tracks
  header[9] = 0, header[10] = 0;   // num_instruments
  header[11] = 0, header[12] = 0;  // num_samples
  header[17] = 0;                  // flags bits 16-23: no SONG_FLAG_PLUGINS
  const std::vector<uint8_t> bytes = SongDataBytes().Text("").Text("").Raw(header).bytes;
  ReadResult read = Read(bytes, 5);
  ASSERT_EQ(read.status, Status::kOk);
  const SongHeader &h = read.song->header;
  EXPECT_EQ(h.num_channels, 3);
  // Left as the pattern has it, bytes 1 and 2, so the order list gets 513 entries although no
  // order bytes follow.
  EXPECT_EQ(h.num_orders, 0x0201);
  EXPECT_EQ(h.restart_position, 0x0403);
  EXPECT_EQ(h.num_patterns, 1);
  EXPECT_EQ(h.initial_speed, 13);
  EXPECT_EQ(h.initial_tempo, 14);
  // Bytes 15 to 18 hold 0F 10 00 12, low byte first; the 00 is byte 17, cleared above.
  EXPECT_EQ(h.flags, 0x1200100Fu);
  EXPECT_EQ(h.global_volume, 19);
  EXPECT_EQ(h.pan_separation, 20);
  EXPECT_EQ(h.mix_volume, 21);
  EXPECT_EQ(h.channel_volume[0], 22);
  EXPECT_EQ(h.channel_volume[63], 85);
  EXPECT_EQ(h.channel_pan[0], 86);
  EXPECT_EQ(h.channel_pan[63], 149);
  EXPECT_EQ(h.sfx_macros[0], 150);
  EXPECT_EQ(h.sfx_macros[15], 165);
  EXPECT_EQ(h.fixed_macros[0], 0xA7A6);
  // The 16-bit entries start at byte 166, so entry 127 lies at 166 + 2 x 127 = 420 and ends the
  // 422-byte header.
  EXPECT_EQ(h.fixed_macros[127], 0xA5A4);  // bytes 420 and 421
  // Nothing follows the header: 0x0201 orders and 3 pattern entries read as 0.
  EXPECT_EQ(read.song->order_list[0x0200], 0);
  EXPECT_EQ(read.song->pattern_tracks[2], 0);
}

TEST(ReadSongData, DecodesInstrumentAndSampleFieldsAtTheirOffsets) {
  constexpr uint32_t kIns = 0x40;   // instrument byte i holds i + 0x40
  constexpr uint32_t kSmp = 0xC0;   // sample byte i holds i + 0xC0
  // From 0xC0 the 41 bytes run up to 0xE8 without wrapping, so no two bytes of the record are
  // equal. All have the top bit set, which makes each signed field come out negative.
  std::vector<uint8_t> sample = Pattern(41, kSmp);
  const std::vector<uint8_t> bytes = SongDataBytes()
                                         .Text("")
                                         .Text("")
                                         .Header({.instruments = 1, .samples = 1})
                                         .Text("ins")
                                         .Raw(Pattern(826, kIns))
                                         .Text("smp")
                                         .Raw(sample)
                                         .U16(0xFFFE)  // flags 0xD5D4 hold 0x5000: a source follows
                                         .bytes;
  // Version 4 has no file names, so both records directly follow their names.
  ReadResult read = Read(bytes, 4);
  ASSERT_EQ(read.status, Status::kOk);
  // Reaching the end shows that the two bytes of the shared header source were consumed after the
  // 41-byte record.
  EXPECT_EQ(read.cursor, bytes.size());

  const InstrumentRecord &i = read.song->instruments[0];
  EXPECT_STREQ(i.name, "ins");
  EXPECT_EQ(i.flags, Pattern32(0, kIns));
  EXPECT_EQ(i.sample_map[0].note, Pattern16(4, kIns));
  EXPECT_EQ(i.sample_map[0].sample, Pattern16(6, kIns));
  // Map entries take 4 bytes each, the note before the sample. Entry 119 starts at 4 + 476 = 480
  // and its sample is at 482, right before the volume envelope at 484.
  EXPECT_EQ(i.sample_map[119].sample, Pattern16(4 + 119 * 4 + 2, kIns));
  // The three envelopes share one layout of 106 bytes: six single-byte fields, then 25 nodes of 4
  // bytes. That gives the steps 484, 590, 696 and the end at 802. The entries refer into the song,
  // so the read result has to outlive them.
  const struct {
    const EnvelopeRecord &envelope;
    size_t offset;
  } envelopes[] = {{i.volume_envelope, 484}, {i.panning_envelope, 590}, {i.pitch_envelope, 696}};
  for (const auto &e : envelopes) {
    EXPECT_EQ(e.envelope.flags, static_cast<uint8_t>(e.offset + kIns));
    EXPECT_EQ(e.envelope.node_count, static_cast<uint8_t>(e.offset + 1 + kIns));
    EXPECT_EQ(e.envelope.sustain_begin, static_cast<uint8_t>(e.offset + 2 + kIns));
    EXPECT_EQ(e.envelope.sustain_last, static_cast<uint8_t>(e.offset + 3 + kIns));
    EXPECT_EQ(e.envelope.loop_begin, static_cast<uint8_t>(e.offset + 4 + kIns));
    EXPECT_EQ(e.envelope.loop_last, static_cast<uint8_t>(e.offset + 5 + kIns));
    EXPECT_EQ(e.envelope.nodes[0].tick, Pattern16(e.offset + 6, kIns));
    // The last node's value is 104 bytes into the envelope: 588 for the volume envelope, whose
    // final byte is then 589.
    EXPECT_EQ(e.envelope.nodes[24].value, Pattern16(e.offset + 6 + 24 * 4 + 2, kIns));
  }
  EXPECT_EQ(i.vibrato_type, static_cast<uint8_t>(802 + kIns));
  EXPECT_EQ(i.vibrato_rate, static_cast<uint8_t>(805 + kIns));
  EXPECT_EQ(i.fadeout, Pattern16(806, kIns));
  EXPECT_EQ(i.midi_channel, static_cast<uint8_t>(808 + kIns));
  EXPECT_EQ(i.global_volume, static_cast<uint8_t>(812 + kIns));
  // The field starts at the odd offset 813, so it has to be put together from bytes. Its value
  // here is 0x6E6D, which is positive; the sample's panning below covers the negative case.
  EXPECT_EQ(i.panning, static_cast<int16_t>(Pattern16(813, kIns)));
  EXPECT_EQ(i.new_note_action, static_cast<uint8_t>(815 + kIns));
  EXPECT_EQ(i.duplicate_check_action, static_cast<uint8_t>(819 + kIns));
  EXPECT_EQ(i.random_volume, Pattern16(820, kIns));
  EXPECT_EQ(i.random_pan, Pattern16(822, kIns));
  EXPECT_EQ(i.filter_cutoff, static_cast<uint8_t>(824 + kIns));
  EXPECT_EQ(i.filter_resonance, static_cast<uint8_t>(825 + kIns));

  const SampleRecord &s = read.song->samples[0];
  EXPECT_STREQ(s.name, "smp");
  // Stays as stored even in version 4, because the header flags are 0 and the linear rate
  // conversion needs both the IT and the linear slides flag.
  EXPECT_EQ(s.frequency, 0xC3C2C1C0u);
  // 0xC4 has to come out as -60, not 196.
  EXPECT_EQ(s.transpose, static_cast<int8_t>(0xC4));
  EXPECT_EQ(s.volume, 0xC5);
  EXPECT_EQ(s.panning, static_cast<int16_t>(0xC7C6));
  EXPECT_EQ(s.length, 0xCBCAC9C8u);
  EXPECT_EQ(s.loop_start, 0xCFCECDCCu);
  EXPECT_EQ(s.loop_end, 0xD3D2D1D0u);
  EXPECT_EQ(s.flags, 0xD5D4);
  EXPECT_EQ(s.vibrato_type, 0xD6);
  EXPECT_EQ(s.vibrato_sweep, 0xD7);
  EXPECT_EQ(s.vibrato_depth, 0xD8);
  EXPECT_EQ(s.vibrato_rate, 0xD9);
  EXPECT_EQ(s.global_volume, 0xDA);
  EXPECT_EQ(s.sustain_start, 0xDEDDDCDBu);
  EXPECT_EQ(s.sustain_end, 0xE2E1E0DFu);
  EXPECT_EQ(s.compressed_size, static_cast<int32_t>(0xE6E5E4E3u));
  EXPECT_EQ(s.shared_header_length, 0xE8E7);
  EXPECT_EQ(s.shared_header_source, -2);
  EXPECT_EQ(s.data_offset, 0u);  // negative compressed size: shares data
}

// ---- edge cases of the layout ------------------------------------------------

TEST(ReadSongData, FileNamesSitBetweenNameAndRecordFromVersion5) {
  // The same song is laid out both ways. If the version 5 file name were not read, the instrument
  // record would start 9 bytes early, at the "p" of "piano.xi", and everything after it would
  // shift.
  for (uint8_t version : {4, 5}) {
    SongDataBytes bytes;
    bytes.Text("").Text("").Header({.instruments = 1, .samples = 1}).Text("piano");
    if (version == 5) bytes.Text("piano.xi");
    bytes.Raw(std::vector<uint8_t>(826, 0)).Text("kick");
    if (version == 5) bytes.Text("kick.wav");
    bytes.Sample(8363, 77, 0, 0);
    ReadResult read = Read(bytes.bytes, version);
    ASSERT_EQ(read.status, Status::kOk);
    const InstrumentRecord &i = read.song->instruments[0];
    const SampleRecord &s = read.song->samples[0];
    EXPECT_STREQ(i.name, "piano");
    EXPECT_STREQ(s.name, "kick");
    // The length lies 8 bytes into a record that is otherwise zero but for its frequency, so 77 is
    // found only if the record starts at the right byte.
    EXPECT_EQ(s.length, 77u);
    EXPECT_EQ(read.cursor, bytes.bytes.size());
    if (version == 5) {
      EXPECT_STREQ(i.file_name, "piano.xi");
      EXPECT_STREQ(s.file_name, "kick.wav");
    } else {
      EXPECT_EQ(i.file_name, nullptr);
      EXPECT_EQ(s.file_name, nullptr);
    }
  }
}

TEST(ReadSongData, SamplesGetTheOffsetsOfTheirBlocksInTheSampleArea) {
  constexpr uint32_t kArea = 1000;  // H + P
  const std::vector<uint8_t> bytes =
      SongDataBytes()
          .Text("")
          .Text("")
          .Header({.samples = 6})
          .Text("").Sample(0, 1000, SMP_FLAG_16BIT | SMP_FLAG_STEREO, 0)  // raw: 1000 x 4 bytes
          .Text("").Sample(0, 50, SMP_FLAG_DELTA, 300)                    // 300 stored bytes
          .Text("").Sample(0, 50, 0, -1)                                  // shares, stores nothing
          .Text("").Sample(0, 0, SMP_FLAG_16BIT, 0)                       // length 0: no bytes
          .Text("").Sample(0, 7, 0, 0)                                    // raw 8-bit mono: 7 bytes
          .Text("").Sample(0, 1, 0, 0)
          .bytes;
  ReadResult read = Read(bytes, 4, kArea);
  ASSERT_EQ(read.status, Status::kOk);
  // Each block begins where the one before it ended: 1000 + 4000 = 5000, then + 300 = 5300. The
  // sharing sample gets 0 and does not move the running offset, the empty one adds nothing, and
  // the 7 raw bytes lead to 5307 for the last sample.
  const uint32_t expected[] = {1000, 5000, 0, 5300, 5300, 5307};
  for (uint32_t s = 0; s < 6; ++s) EXPECT_EQ(read.song->samples[s].data_offset, expected[s]) << "sample " << s;
}

TEST(ReadSongData, OffsetsPast32BitsSaturateInsteadOfWrapping) {
  const std::vector<uint8_t> bytes =
      SongDataBytes()
          .Text("")
          .Text("")
          .Header({.samples = 3})
          .Text("").Sample(0, 0xFFFFFFFF, SMP_FLAG_16BIT | SMP_FLAG_STEREO, 0)  // about 2^34 bytes
          .Text("").Sample(0, 0, 0, 0x7FFFFFFF)
          .Text("").Sample(0, 0, 0, 0)
          .bytes;
  ReadResult read = Read(bytes, 4, 20);
  ASSERT_EQ(read.status, Status::kOk);
  EXPECT_EQ(read.song->samples[0].data_offset, 20u);
  // 20 + 4 x 0xFFFFFFFF does not fit 32 bits; wrapping would give 16.
  EXPECT_EQ(read.song->samples[1].data_offset, 0xFFFFFFFFu);
  // The sum has to stay at the limit once it is there: adding the second sample's 0x7FFFFFFF in 32
  // bits would wrap to 0x7FFFFFFE.
  EXPECT_EQ(read.song->samples[2].data_offset, 0xFFFFFFFFu);
}

TEST(ReadSongData, SharedHeaderSourceFollowsOnlyLossyWithPrediction) {
  // Both bits of 0x5000 must be set for a source to follow. 0xF000 shows that further bits do not
  // matter, while 0x1000 and 0x4000 show that one of the two is not enough.
  const struct {
    uint16_t flags;
    bool source_follows;
  } cases[] = {{0x5000, true}, {0xF000, true}, {0x1000, false}, {0x4000, false}, {0x0000, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    // After the first record: FD FF 00. As a source that is -3 and then an
    // absent name; otherwise it is the next sample's name "\xFD\xFF".
    const std::vector<uint8_t> bytes = SongDataBytes()
                                           .Text("")
                                           .Text("")
                                           .Header({.samples = 2})
                                           .Text("")
                                           .Sample(0, 0, c.flags, 0)
                                           .U8(0xFD).U8(0xFF).U8(0)
                                           .Sample(0, 99, 0, 0)
                                           .bytes;
    ReadResult read = Read(bytes, 4);
    ASSERT_EQ(read.status, Status::kOk);
    const Song &song = *read.song;
    // Both readings use up the same three bytes, so the second record starts at the same place and
    // gives 99 either way. What differs is where the three bytes ended up.
    EXPECT_EQ(song.samples[1].length, 99u);
    EXPECT_EQ(read.cursor, bytes.size());
    if (c.source_follows) {
      EXPECT_EQ(song.samples[0].shared_header_source, -3);
      EXPECT_EQ(song.samples[1].name, nullptr);
    } else {
      EXPECT_EQ(song.samples[0].shared_header_source, 0);
      EXPECT_STREQ(song.samples[1].name, "\xFD\xFF");
    }
  }
}

TEST(ReadSongData, ConvertsLinearRatesOfItSongsBeforeVersion5Only) {
  constexpr uint32_t kItLinear = SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES;
  // The expected rates follow 8363 x 2^((stored + 1408) / 1536), cut to a whole number: stored 128
  // gives exactly one octave, 16726, and -1407 gives 8366.77, kept as 8366. From 2^31 on the
  // result is held at 0x80000000. Where the version or the flags rule the conversion out, the
  // stored bits come back unchanged.
  const struct {
    uint8_t version;
    uint32_t flags;
    int32_t stored;
    uint32_t expected;
  } cases[] = {
      {4, kItLinear, -1408, 8363},  // 8363 x 2^0
      {4, kItLinear, -1407, 8366},
      {4, kItLinear, 0, 15787},
      {4, kItLinear, 128, 16726},
      {0, kItLinear, 128, 16726},
      {4, kItLinear, 26195, 0x80000000u},  // the rate reaches 2^31
      {4, kItLinear, 40000, 0x80000000u},
      {4, kItLinear | SONG_FLAG_INSTRUMENT_MODE, -1408, 8363},
      {5, kItLinear, -1408, 0xFFFFFA80u},  // version 5 stores Hz already
      {4, SONG_FLAG_S3M | SONG_FLAG_LINEAR_SLIDES, -1408, 0xFFFFFA80u},
      {4, SONG_FLAG_IT, 128, 128},
      {4, SONG_FLAG_LINEAR_SLIDES, 128, 128},
  };
  for (const auto &c : cases) {
    // Hex output stays switched on in the stream, so it is turned back to decimal before the
    // stored value, which would otherwise be printed in hex.
    SCOPED_TRACE(testing::Message() << "version " << +c.version << ", flags 0x" << std::hex << c.flags
                                    << std::dec << ", stored " << c.stored);
    SongDataBytes bytes;
    bytes.Text("").Text("").Header({.samples = 1, .flags = c.flags}).Text("");
    // From version 5 a file name text follows the sample name; leaving it out would shift the
    // record by one byte.
    if (c.version >= 5) bytes.Text("");
    // The cast keeps the bit pattern, so -1408 is written as 0xFFFFFA80, the value expected where
    // no conversion takes place.
    bytes.Sample(static_cast<uint32_t>(c.stored), 0, 0, 0);
    ReadResult read = Read(bytes.bytes, c.version);
    ASSERT_EQ(read.status, Status::kOk);
    EXPECT_EQ(read.song->samples[0].frequency, c.expected);
  }
}

TEST(ReadSongData, LinearRateJustBelowTheLimitStaysBelow2To31) {
  const std::vector<uint8_t> bytes = SongDataBytes()
                                         .Text("")
                                         .Text("")
                                         .Header({.samples = 1, .flags = SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES})
                                         .Text("")
                                         .Sample(26194, 0, 0, 0)
                                         .bytes;
  ReadResult read = Read(bytes, 4);
  const uint32_t rate = read.song->samples[0].frequency;
  // 8363 x 2^(27602 / 1536) is about 2^31 - 213000.
  EXPECT_LT(rate, 0x80000000u);
  // The bound is 2^31 - 1048576. One step of the stored value changes the rate by about 969000
  // here, so a result that is one step too low, near 2^31 - 1182000, would fail, while small
  // rounding differences pass.
  EXPECT_GT(rate, 0x7FF00000u);
}

TEST(ReadSongData, InstrumentsFollowTheRowCountsWhenThereAreNoTracks) {
  const std::vector<uint8_t> bytes = SongDataBytes()
                                         .Text("song")
                                         .Text("")
                                         .Header({.channels = 1, .patterns = 1, .instruments = 1})
                                         .U16(7)   // pattern 0, channel 0 plays track 7
                                         .U16(64)  // pattern 0 has 64 rows
                                         .Text("lead")
                                         .Raw(std::vector<uint8_t>(826, 0))
                                         .bytes;
  ReadResult read = Read(bytes, 4);
  ASSERT_EQ(read.status, Status::kOk);
  EXPECT_STREQ(read.song->name, "song");
  EXPECT_EQ(read.song->message, nullptr);
  // The track number is kept as stored although the header announces no tracks; the reader does
  // not check it against the count.
  EXPECT_EQ(read.song->pattern_tracks[0], 7);
  EXPECT_EQ(read.song->pattern_rows[0], 64);
  EXPECT_STREQ(read.song->instruments[0].name, "lead");
  EXPECT_EQ(read.cursor, bytes.size());
}

TEST(ReadSongData, SongDataEndingInsideTheHeaderReadsTheRestAsZero) {
  // Names absent, then the first ten header bytes only.
  const std::vector<uint8_t> bytes = {0, 0,
                                      4,        // num_channels
                                      3, 0,     // num_orders
                                      1, 0,     // restart_position
                                      2, 0,     // num_patterns
                                      5, 0,     // num_tracks
                                      7};       // num_instruments, low byte only
  // Running out of bytes is no error in itself: the status is kOk, and the overrun flag alone
  // reports it.
  ReadResult read = Read(bytes, 5);
  ASSERT_EQ(read.status, Status::kOk);
  const Song &song = *read.song;
  EXPECT_EQ(song.name, nullptr);
  EXPECT_EQ(song.message, nullptr);
  EXPECT_EQ(song.header.num_channels, 4);
  EXPECT_EQ(song.header.num_tracks, 5);
  // The low byte 7 is there and the missing high byte counts as 0, so the count is 7 and seven
  // empty instruments must exist.
  EXPECT_EQ(song.header.num_instruments, 7);
  EXPECT_EQ(song.header.num_samples, 0);
  EXPECT_EQ(song.header.flags, 0u);
  EXPECT_EQ(song.header.fixed_macros[127], 0);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(song.order_list[k], 0);
  // 2 patterns x 4 channels give 8 entries. The tables are sized from the counts even when none of
  // their bytes are present.
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(song.pattern_tracks[k], 0);
  for (uint32_t t = 0; t < 5; ++t) EXPECT_EQ(song.track_data[t].length, 0u);
  EXPECT_EQ(song.instruments[6].name, nullptr);
  EXPECT_EQ(song.instruments[6].fadeout, 0);
  EXPECT_EQ(read.cursor, bytes.size());
  EXPECT_TRUE(read.overrun);
}

// ---- tracks running past the end ---------------------------------------------

TEST(ReadSongData, TrackCutOffByTheEndKeepsItsBytesAndOneZero) {
  // Header 0x11: one row, one command; the command's id is there, its
  // parameter is not. Zero-filling to the stored length would give it
  // parameter 0, and so does the one kept zero byte.
  const std::vector<uint8_t> bytes =
      SongDataBytes().Text("").Text("").Header({.tracks = 2}).U32(3).Raw({0x10, 0x00, 0x00}).U32(1000).U8(0x11).U8(0x05).bytes;
  ReadResult read = Read(bytes, 5);
  ASSERT_EQ(read.status, Status::kOk);
  EXPECT_EQ(Block(read.song->track_data[0].data, read.song->track_data[0].length),
            (std::vector<uint8_t>{0x10, 0x00, 0x00}));  // fits: kept as stored
  // The length becomes 3, the two bytes present plus the zero, and not the stored 1000.
  EXPECT_EQ(Block(read.song->track_data[1].data, read.song->track_data[1].length),
            (std::vector<uint8_t>{0x11, 0x05, 0x00}));
  EXPECT_TRUE(read.overrun);
}

TEST(ReadSongData, HostileTrackCountAndLengthsStayWithinTheSongData) {
  // 65535 tracks, the first claiming almost 2 GB, in 440 bytes of song data.
  const std::vector<uint8_t> bytes =
      SongDataBytes().Text("").Text("").Header({.tracks = 0xFFFF}).U32(0x7FFFFFF0).Raw({0x21, 0x01, 0x02}).bytes;
  // Past the first track no bytes are left, so each further length reads as 0. The status has to
  // stay kOk for all 65535 tracks.
  ReadResult read = Read(bytes, 5);
  ASSERT_EQ(read.status, Status::kOk);
  const Song &song = *read.song;
  EXPECT_EQ(Block(song.track_data[0].data, song.track_data[0].length),
            (std::vector<uint8_t>{0x21, 0x01, 0x02, 0x00}));
  // A 64-bit sum cannot wrap here, since 65534 lengths of 32 bits stay below 2^48. A total of 0
  // therefore proves that each of them is 0.
  uint64_t total = 0;
  for (uint32_t t = 1; t < 0xFFFF; ++t) total += song.track_data[t].length;
  EXPECT_EQ(total, 0u);
}

TEST(ReadSongData, TrackLengthOfTwoToThe31OrMoreFailsBeforeAnyClamping) {
  // A block of 2^31 bytes or more is refused outright; only below that does
  // a length running past the end keep the bytes left plus one zero.
  struct Case {
    uint32_t length;
    Status status;
  };
  // The cases sit on both sides of the limit: 0x7FFFFFFF is the largest length that gets clamped,
  // 0x80000000 the smallest that is refused.
  for (const Case &c : {Case{0x7FFFFFFFu, Status::kOk}, Case{0x80000000u, Status::kNoMemory},
                        Case{0xFFFFFFFFu, Status::kNoMemory}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.length);
    // The second track is never read when the first fails.
    const std::vector<uint8_t> bytes =
        SongDataBytes().Text("").Text("").Header({.tracks = 2}).U32(c.length).Raw({0x21, 0x01, 0x02}).bytes;
    ReadResult read = Read(bytes, 5);
    EXPECT_EQ(read.status, c.status);
    if (c.status == Status::kOk) {
      // Three bytes remain after the length, plus the one zero.
      EXPECT_EQ(read.song->track_data[0].length, 4u);
    }
  }
}

TEST(ReadSongData, HugeTrackLengthFailsTheWholeDecode) {
  // The track length is the smallest refused one, and no track bytes follow it: the length by
  // itself has to make the decode fail.
  const std::vector<uint8_t> song_data =
      SongDataBytes().Text("").Text("").Header({.channels = 1, .tracks = 1, .flags = SONG_FLAG_MOD}).U32(0x80000000u).bytes;
  // Skipping the samples must not hide the failure, since the tracks belong to the song data and
  // not to the sample area.
  for (uint32_t flags : {0u, static_cast<uint32_t>(UNKWZ_SKIP_SAMPLES)}) {
    for (uint8_t version : {4, 5}) {
      EXPECT_EQ(DecodeWithLibrary(LiteralKwzFile(version, song_data), flags).result, 3)
          << "version " << +version << ", flags " << flags;
    }
  }
}

// ---- plugin data -------------------------------------------------------------

SongDataBytes PluginSong(uint8_t channels) {
  SongDataBytes bytes;
  // With no orders, patterns, tracks, instruments or samples, the plugin data starts right after
  // the header. The channel count still matters, because it sets the size of the channel plugin
  // table.
  bytes.Text("").Text("").Header({.channels = channels, .flags = SONG_FLAG_PLUGINS});
  return bytes;
}

TEST(ReadSongData, ChannelPluginTableFollowsANonZeroMarker) {
  const std::vector<uint8_t> table = {1, 2, 3, 4, 5, 6, 7, 8};
  // The marker 1 announces a table of 4 bytes per channel, 8 for two channels. Then come the
  // chunks, each a slot number counted from 1, a 32-bit size and the data, until a slot number of
  // 0.
  const std::vector<uint8_t> with_table =
      PluginSong(2).U8(1).Raw(table).U8(1).U32(2).Raw({'x', 'y'}).U8(0).bytes;
  ReadResult read = Read(with_table, 5);
  ASSERT_EQ(read.status, Status::kOk);
  EXPECT_EQ(Block(read.song->channel_plugins, 8), table);
  EXPECT_EQ(Block(read.song->plugin_chunks[0].data, read.song->plugin_chunks[0].length),
            (std::vector<uint8_t>{'x', 'y'}));
  EXPECT_EQ(read.cursor, with_table.size());

  // Marker 0: no table, and the chunks follow at once.
  const std::vector<uint8_t> without_table = PluginSong(2).U8(0).U8(1).U32(2).Raw({'x', 'y'}).U8(0).bytes;
  // Reassigning replaces the first song, so nothing from it may be used after this line.
  read = Read(without_table, 5);
  ASSERT_EQ(read.status, Status::kOk);
  EXPECT_EQ(read.song->channel_plugins, nullptr);
  EXPECT_EQ(Block(read.song->plugin_chunks[0].data, read.song->plugin_chunks[0].length),
            (std::vector<uint8_t>{'x', 'y'}));
}

TEST(ReadSongData, PluginChunksOfUnknownSlotsAreReadOverAndLaterOnesReplace) {
  // The chunk for number 33 has to be skipped by its size; otherwise its data bytes would be taken
  // for slot numbers and the later chunks would be lost.
  const std::vector<uint8_t> bytes = PluginSong(1)
                                         .U8(0)
                                         .U8(33).U32(3).Raw({'a', 'b', 'c'})    // no such slot
                                         .U8(5).U32(2).Raw({'o', 'l'})          // slot 4
                                         .U8(32).U32(0)                         // slot 31, empty data
                                         .U8(5).U32(3).Raw({'n', 'e', 'w'})     // slot 4 again
                                         .U8(0)
                                         .U8(2).U32(1).Raw({'z'})               // after the end mark
                                         .bytes;
  ReadResult read = Read(bytes, 5);
  ASSERT_EQ(read.status, Status::kOk);
  const Song &song = *read.song;
  EXPECT_EQ(Block(song.plugin_chunks[4].data, song.plugin_chunks[4].length), (std::vector<uint8_t>{'n', 'e', 'w'}));
  ASSERT_NE(song.plugin_chunks[31].data, nullptr);  // a chunk of length 0 still fills its slot
  EXPECT_EQ(song.plugin_chunks[31].length, 0u);
  // All other slots must be untouched. That includes slot 1, which the chunk behind the end mark
  // would have filled.
  for (uint32_t k = 0; k < kPluginSlots; ++k) {
    if (k == 4 || k == 31) continue;
    EXPECT_EQ(song.plugin_chunks[k].data, nullptr) << "slot " << k;
    EXPECT_EQ(song.plugin_chunks[k].length, 0u) << "slot " << k;
  }
  EXPECT_EQ(song.channel_plugins, nullptr);
  // The six bytes left over are that last chunk: number, 4-byte size and "z".
  EXPECT_EQ(read.cursor, bytes.size() - 6);  // stopped at the 0 slot number
}

TEST(ReadSongData, PluginChunkCutOffByTheEndKeepsTheBytesThere) {
  // Slot 1 claims 100 bytes but 6 remain. The slot keeps those 6, and the
  // cursor stays after the size, so they are read again as chunks: slot 2
  // with the one byte 'q'.
  const std::vector<uint8_t> bytes = PluginSong(1).U8(0).U8(1).U32(100).U8(2).U32(1).U8('q').bytes;
  // No 0 slot number closes this data; the list also ends, with kOk, when the bytes run out.
  ReadResult read = Read(bytes, 5);
  ASSERT_EQ(read.status, Status::kOk);
  const Song &song = *read.song;
  EXPECT_EQ(Block(song.plugin_chunks[0].data, song.plugin_chunks[0].length),
            (std::vector<uint8_t>{2, 1, 0, 0, 0, 'q'}));
  EXPECT_EQ(Block(song.plugin_chunks[1].data, song.plugin_chunks[1].length), (std::vector<uint8_t>{'q'}));
  EXPECT_EQ(read.cursor, bytes.size());
}

TEST(ReadSongData, PluginDataNeedsTheSongFlag) {
  // Without SONG_FLAG_PLUGINS the same bytes are not looked at.
  const std::vector<uint8_t> bytes =
      SongDataBytes().Text("").Text("").Header({.channels = 1}).U8(1).Raw({1, 2, 3, 4}).U8(1).U32(0).bytes;
  ReadResult read = Read(bytes, 5);
  ASSERT_EQ(read.status, Status::kOk);
  EXPECT_EQ(read.song->channel_plugins, nullptr);
  EXPECT_EQ(read.song->plugin_chunks[0].data, nullptr);
  // Ten bytes stay unread: the marker, 4 table bytes for one channel, a slot number and a 4-byte
  // size. With the flag set they would form a valid table and an empty chunk.
  EXPECT_EQ(read.cursor, bytes.size() - 10);
}
}  // namespace

}  // namespace unkwz
