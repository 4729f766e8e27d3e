// SPDX-License-Identifier: Zlib
// The XM writer, checked byte by byte against the XM layout: a 336-byte
// header, 9-byte pattern headers with packed cells, 248-byte instrument
// headers (33 without samples), 40-byte sample headers, delta-coded data and
// the trailing chunks.
#include <gtest/gtest.h>

#include "writers/writer_fixture.h"

namespace unkwz {
namespace {

constexpr size_t kHeader = 336;      // first pattern, or first instrument
constexpr size_t kInstrument = 248;  // instrument header with samples
constexpr size_t kSampleHeader = 40;

SongHeader XmSong(uint8_t channels, uint16_t patterns, uint16_t tracks) {
  SongHeader h{};
  h.num_channels = channels;
  h.num_patterns = patterns;
  h.num_tracks = tracks;
  h.initial_speed = 6;
  h.initial_tempo = 125;
  return h;
}

void MapNothing(InstrumentRecord &ins) {
  for (SampleMapEntry &entry : ins.sample_map) entry.sample = 0xFFFF;
}

TEST(XmHeader, FieldsInFileOrder) {
  SongHeader h = XmSong(4, 2, 0);
  h.num_orders = 3;
  h.restart_position = 1;
  h.flags = SONG_FLAG_LINEAR_SLIDES;
  SongPtr song = NewSong(h);
  song->name = CopyText("Tune");
  song->order_list[0] = 0, song->order_list[1] = 1, song->order_list[2] = 0;
  const ModuleFile f = RunWriter(WriteXmModule, *song);

  ASSERT_EQ(f.size(), kHeader + 2 * 9);  // two empty patterns, no instruments
  EXPECT_EQ(f.Text(0, 17), "Extended Module: ");
  EXPECT_EQ(f.Text(17, 20), Field("Tune", 20));
  EXPECT_EQ(f[37], 0x1A);
  EXPECT_EQ(f.Text(38, 20), "FastTracker v2.00   ");
  EXPECT_EQ(f.U16(58), 0x0104u);
  EXPECT_EQ(f.U32(60), 276u);
  EXPECT_EQ(f.U16(64), 3u);  // song length
  EXPECT_EQ(f.U16(66), 1u);  // restart
  EXPECT_EQ(f.U16(68), 4u);  // channels
  EXPECT_EQ(f.U16(70), 2u);  // patterns
  EXPECT_EQ(f.U16(72), 0u);  // instruments
  EXPECT_EQ(f.U16(74), 1u);  // linear slides
  EXPECT_EQ(f.U16(76), 6u);
  EXPECT_EQ(f.U16(78), 125u);
  EXPECT_EQ(f.Bytes(80, 3), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(f.Bytes(83, 253), std::vector<uint8_t>(253, 0));
}

TEST(XmHeader, TrackerNameAndLongSongName) {
  SongHeader h = XmSong(1, 0, 0);
  h.flags = SONG_FLAG_ALT_TRACKER_NAME;
  SongPtr song = NewSong(h);
  song->name = CopyText("A name longer than twenty bytes");
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.Text(17, 20), "A name longer than t");  // no terminator
  EXPECT_EQ(f[37], 0x1A);
  EXPECT_EQ(f.Text(38, 20), "FastTracker v 2.00  ");
  EXPECT_EQ(f.U16(74), 0u);  // amiga slides
}

// One pattern of `rows` rows whose channel 0 plays track 1 and every other
// channel the empty track 0.
SongPtr OneTrackSong(uint8_t channels, uint16_t rows, const std::vector<TrackRow> &track) {
  SongPtr song = NewSong(XmSong(channels, 1, 2));
  SetTrack(*song, 0, EncodeTrack({}));
  SetTrack(*song, 1, EncodeTrack(track));
  song->pattern_rows[0] = rows;
  song->pattern_tracks[0] = 1;
  return song;
}

TEST(XmPattern, AllEmptyCellsLeaveTheHeaderAlone) {
  SongPtr song = OneTrackSong(2, 64, {});
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.Bytes(kHeader, 9), (std::vector<uint8_t>{9, 0, 0, 0, 0, 64, 0, 0, 0}));
  EXPECT_EQ(f.size(), kHeader + 9);
}

TEST(XmPattern, RowCountZeroIsTheHeaderAlone) {
  SongPtr song = OneTrackSong(2, 0, {{{1, 48}}});
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.Bytes(kHeader, 9), (std::vector<uint8_t>{9, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f.size(), kHeader + 9);
}

TEST(XmPattern, OneCellKeepsEveryEmptyCell) {
  // Two channels, two rows: the arpeggio cell, then three empty cells.
  SongPtr song = OneTrackSong(2, 2, {{{1, 0}, {2, 0}, {3, 0x37}}});
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.Bytes(kHeader, 9), (std::vector<uint8_t>{9, 0, 0, 0, 0, 2, 0, 7, 0}));
  EXPECT_EQ(f.Bytes(kHeader + 9, 7), (std::vector<uint8_t>{0x93, 0x01, 0x01, 0x37, 0x80, 0x80, 0x80}));
  EXPECT_EQ(f.size(), kHeader + 9 + 7);
}

struct CellCase {
  const char *what;
  TrackRow commands;
  std::vector<uint8_t> packed;
};

TEST(XmPattern, PackedCells) {
  const CellCase cases[] = {
      // note 1, instrument 1, arpeggio (effect 0) 0x37: no effect byte
      {"arpeggio", {{1, 0}, {2, 0}, {3, 0x37}}, {0x93, 0x01, 0x01, 0x37}},
      // note 48, instrument 5, volume 0x20 + 0x10, portamento up (1) 0x12
      {"all five", {{1, 47}, {2, 4}, {15, 0x20}, {4, 0x12}}, {0x9F, 48, 5, 0x30, 0x01, 0x12}},
      {"key off", {{1, 255}}, {0x81, 97}},
      {"note 254", {{1, 254}}, {0x81, 254}},
      {"volume 64", {{15, 64}}, {0x84, 0x50}},
      // pattern break (D = 13) 00: effect without parameter
      {"effect only", {{16, 0}}, {0x88, 13}},
  };
  for (const CellCase &c : cases) {
    SongPtr song = OneTrackSong(1, 1, {c.commands});
    const ModuleFile f = RunWriter(WriteXmModule, *song);
    EXPECT_EQ(f.U16(kHeader + 7), c.packed.size()) << c.what;
    EXPECT_EQ(f.Bytes(kHeader + 9, f.size() - kHeader - 9), c.packed) << c.what;
  }
}

TEST(XmPattern, RowsPastTheU16PackedSizeAreLeftOut) {
  // 64 channels of six-byte cells make 384 bytes a row: 170 rows (65280
  // bytes) fit in 65535, the 171st would not.
  SongPtr song = NewSong(XmSong(64, 1, 1));
  SetTrack(*song, 0, EncodeTrack(std::vector<TrackRow>(256, {{1, 47}, {2, 4}, {15, 0x20}, {4, 0x12}})));
  song->pattern_rows[0] = 256;
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.U16(kHeader + 5), 170u);
  EXPECT_EQ(f.U16(kHeader + 7), 65280u);
  ASSERT_EQ(f.size(), kHeader + 9 + 65280);
  EXPECT_EQ(f.Bytes(f.size() - 6, 6), (std::vector<uint8_t>{0x9F, 48, 5, 0x30, 0x01, 0x12}));

  XmpLoaded loaded(f);
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.info.mod->xxp[0]->rows, 170);
}

TEST(XmPattern, RowCountAbove256IsCut) {
  // Row 299 is past the cut; row 0 keeps the pattern: one 6-byte cell and
  // 255 empty ones.
  std::vector<TrackRow> rows(300);
  rows[0] = {{1, 47}, {2, 4}, {15, 0x20}, {4, 0x12}};
  rows[299] = {{1, 10}};
  SongPtr song = OneTrackSong(1, 300, rows);
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.U16(kHeader + 5), 256u);
  EXPECT_EQ(f.U16(kHeader + 7), 6u + 255u);
  EXPECT_EQ(f.size(), kHeader + 9 + 261);
}

TEST(XmPattern, ChannelsAbove64AreLeftOut) {
  SongPtr song = NewSong(XmSong(70, 1, 2));
  SetTrack(*song, 0, EncodeTrack({}));
  SetTrack(*song, 1, EncodeTrack({{{1, 0}, {2, 0}, {3, 0x37}}}));
  song->pattern_rows[0] = 1;
  song->pattern_tracks[0] = 1;
  song->pattern_tracks[69] = 1;
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.U16(68), 64u);
  EXPECT_EQ(f.U16(kHeader + 7), 4u + 63u);  // the cell of channel 0, 63 empty ones
  XmpLoaded loaded(f);
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.info.mod->chn, 64);
}

TEST(XmHeader, CountsAreCutToWhatTheFileHolds) {
  SongHeader h = XmSong(2, 257, 0);
  h.num_orders = 300;
  h.num_instruments = 256;
  SongPtr song = NewSong(h);
  for (uint32_t k = 0; k < 300; ++k) song->order_list[k] = static_cast<uint8_t>(k % 251);
  for (uint32_t i = 0; i < 256; ++i) MapNothing(song->instruments[i]);
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.U16(64), 256u);  // song length: the table holds 256
  EXPECT_EQ(f.U16(70), 256u);  // patterns
  EXPECT_EQ(f.U16(72), 255u);  // instruments
  for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(f[80 + k], k % 251) << k;
  // 256 empty 0-row patterns, 255 instruments without samples
  EXPECT_EQ(f.size(), kHeader + 256 * 9 + 255 * 33);
  XmpLoaded loaded(f);
  EXPECT_EQ(loaded.result, 0);
}

// Samples named "s0", "s1".. of two 8-bit frames each.
SongPtr SampleSong(uint16_t instruments, uint16_t samples) {
  SongHeader h = XmSong(1, 0, 0);
  h.num_instruments = instruments;
  h.num_samples = samples;
  SongPtr song = NewSong(h);
  for (uint32_t i = 0; i < instruments; ++i) MapNothing(song->instruments[i]);
  for (uint32_t s = 0; s < samples; ++s) {
    song->samples[s].name = CopyText(("s" + std::to_string(s)).c_str());
    SetSampleChannels(song->samples[s], {0x0100, 0x0300});
  }
  return song;
}

TEST(XmInstruments, SamplesFoundByTheirOwnerNumber) {
  // Samples 3..5 name instrument 1, samples 0..1 instrument 2.
  SongPtr song = SampleSong(2, 6);
  const uint8_t owners[6] = {2, 2, 0, 1, 1, 1};
  for (int s = 0; s < 6; ++s) song->samples[s].global_volume = owners[s];
  song->instruments[0].sample_map[0].sample = 3;
  song->instruments[0].sample_map[1].sample = 5;
  const ModuleFile f = RunWriter(WriteXmModule, *song);

  const size_t i0 = kHeader;
  EXPECT_EQ(f.U32(i0), 248u);
  EXPECT_EQ(f.U16(i0 + 27), 3u);
  EXPECT_EQ(f.U32(i0 + 29), 40u);
  EXPECT_EQ(f.Bytes(i0 + 33, 4), (std::vector<uint8_t>{0, 2, 0, 0}));  // 3, 5, none, none
  EXPECT_EQ(f.Text(i0 + kInstrument + 18, 3), Field("s3", 3));
  EXPECT_EQ(f.Text(i0 + kInstrument + kSampleHeader + 18, 3), Field("s4", 3));
  EXPECT_EQ(f.Text(i0 + kInstrument + 2 * kSampleHeader + 18, 3), Field("s5", 3));
  // then 3 x 2 bytes of data, then instrument 2 with samples 0 and 1
  const size_t i1 = i0 + kInstrument + 3 * kSampleHeader + 6;
  EXPECT_EQ(f.U16(i1 + 27), 2u);
  EXPECT_EQ(f.Text(i1 + kInstrument + 18, 3), Field("s0", 3));
  EXPECT_EQ(f.Text(i1 + kInstrument + kSampleHeader + 18, 3), Field("s1", 3));
  EXPECT_EQ(f.size(), i1 + kInstrument + 2 * kSampleHeader + 4);
}

TEST(XmInstruments, NoOwnerAndNothingMappedIsA33ByteHeader) {
  SongPtr song = SampleSong(1, 2);  // the samples name no instrument
  song->instruments[0].name = CopyText("Empty");
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.U32(kHeader), 33u);
  EXPECT_EQ(f.Text(kHeader + 4, 22), Field("Empty", 22));
  EXPECT_EQ(f[kHeader + 26], 0);
  EXPECT_EQ(f.U16(kHeader + 27), 0u);
  EXPECT_EQ(f.U32(kHeader + 29), 40u);
  EXPECT_EQ(f.size(), kHeader + 33);
}

TEST(XmInstruments, NoOwnerFallsBackToTheMappedRange) {
  // Sample 2 mapped, everything else unmapped (0xFFFF counts as the
  // highest): the run is 2..4, the last sample of the song.
  SongPtr song = SampleSong(1, 5);
  song->instruments[0].sample_map[0].sample = 2;
  song->instruments[0].sample_map[10].sample = 3;
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.U16(kHeader + 27), 3u);
  std::vector<uint8_t> map(96, 0);
  map[10] = 1;
  EXPECT_EQ(f.Bytes(kHeader + 33, 96), map);
  EXPECT_EQ(f.Text(kHeader + kInstrument + 18, 3), Field("s2", 3));
  EXPECT_EQ(f.Text(kHeader + kInstrument + 2 * kSampleHeader + 18, 3), Field("s4", 3));
}

TEST(XmInstruments, RunIsCutTo32SamplesAndTheMapToTheRun) {
  SongPtr song = SampleSong(1, 40);
  for (int s = 0; s < 40; ++s) song->samples[s].global_volume = 1;
  song->instruments[0].sample_map[0].sample = 31;
  song->instruments[0].sample_map[1].sample = 35;  // cut off: maps to the first
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.U16(kHeader + 27), 32u);
  EXPECT_EQ(f.Bytes(kHeader + 33, 2), (std::vector<uint8_t>{31, 0}));
  EXPECT_EQ(f.size(), kHeader + kInstrument + 32 * kSampleHeader + 32 * 2);
  XmpLoaded loaded(f);
  ASSERT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.info.mod->smp, 32);
}

TEST(XmInstruments, MappedSampleOutsideTheSongIsCut) {
  // Map members 2 and 0x1234 with 4 samples: the run is 2..3; the note
  // mapped past the song gets the first sample of the run.
  SongPtr song = SampleSong(1, 4);
  for (SampleMapEntry &entry : song->instruments[0].sample_map) entry.sample = 2;
  song->instruments[0].sample_map[0].sample = 3;
  song->instruments[0].sample_map[1].sample = 0x1234;
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  EXPECT_EQ(f.U16(kHeader + 27), 2u);
  EXPECT_EQ(f.Bytes(kHeader + 33, 3), (std::vector<uint8_t>{1, 0, 0}));
}

TEST(XmInstruments, HeaderFieldsFromTheInstrumentAndItsEnvelopes) {
  SongPtr song = SampleSong(1, 1);
  song->samples[0].global_volume = 1;
  InstrumentRecord &ins = song->instruments[0];
  ins.name = CopyText("Lead");
  ins.flags = INS_FLAG_MIDI | INS_FLAG_MUTE;
  EnvelopeRecord &vol = ins.volume_envelope;
  vol.flags = ENV_FLAG_ENABLED | ENV_FLAG_SUSTAIN | ENV_FLAG_LOOP;
  vol.node_count = 14;  // more than the 12 points XM holds
  vol.sustain_begin = 2, vol.sustain_last = 3, vol.loop_begin = 4, vol.loop_last = 6;
  for (uint16_t k = 0; k < 14; ++k) vol.nodes[k] = {static_cast<uint16_t>(10 * k), static_cast<uint16_t>(64 - k)};
  EnvelopeRecord &pan = ins.panning_envelope;
  pan.flags = 0x85;
  pan.node_count = 5;
  pan.sustain_begin = 1, pan.loop_begin = 0, pan.loop_last = 3;
  for (uint16_t k = 0; k < 5; ++k) pan.nodes[k] = {static_cast<uint16_t>(5 * k), static_cast<uint16_t>(32 + k)};
  ins.vibrato_type = 1, ins.vibrato_sweep = 2, ins.vibrato_depth = 3, ins.vibrato_rate = 4;
  ins.fadeout = 0x1234;
  ins.midi_channel = 5, ins.midi_program = 7, ins.midi_bank = 9, ins.pitch_wheel_range = 12;
  const ModuleFile f = RunWriter(WriteXmModule, *song);

  const size_t b = kHeader;
  EXPECT_EQ(f.Text(b + 4, 22), Field("Lead", 22));
  EXPECT_EQ(f.U16(b + 27), 1u);
  EXPECT_EQ(f.Bytes(b + 33, 96), std::vector<uint8_t>(96, 0));  // one sample: no map
  EXPECT_EQ(f.U16(b + 129), 0u);
  EXPECT_EQ(f.U16(b + 131), 64u);
  EXPECT_EQ(f.U16(b + 129 + 44), 110u);  // point 11: tick 110, value 53
  EXPECT_EQ(f.U16(b + 131 + 44), 53u);
  EXPECT_EQ(f.U16(b + 177 + 16), 20u);  // panning point 4: tick 20, value 36
  EXPECT_EQ(f.U16(b + 179 + 16), 36u);
  EXPECT_EQ(f.Bytes(b + 225, 14), (std::vector<uint8_t>{12, 5, 2, 4, 6, 1, 0, 3, 7, 5, 1, 2, 3, 4}));
  EXPECT_EQ(f.U16(b + 239), 0x1234u);
  EXPECT_EQ(f[b + 241], 1);
  EXPECT_EQ(f[b + 242], 5);
  EXPECT_EQ(f.U16(b + 243), 7u);
  EXPECT_EQ(f.U16(b + 245), 12u);
  EXPECT_EQ(f[b + 247], 1);
}

// The song of one instrument owning one sample; the sample header is at
// kHeader + kInstrument.
SongPtr OneSampleSong(uint16_t flags, const std::vector<int16_t> &ch0, const std::vector<int16_t> &ch1 = {}) {
  SongPtr song = SampleSong(1, 1);
  SampleRecord &s = song->samples[0];
  s.global_volume = 1;
  s.flags = flags;
  s.frequency = 0x80;
  SetSampleChannels(s, ch0, ch1);
  return song;
}

TEST(XmSamples, StereoSixteenBitHeader) {
  SongPtr song = OneSampleSong(SMP_FLAG_16BIT | SMP_FLAG_STEREO | SMP_FLAG_LOOP, std::vector<int16_t>(1000),
                               std::vector<int16_t>(1000));
  SampleRecord &s = song->samples[0];
  s.loop_start = 100, s.loop_end = 300;
  s.volume = 48, s.frequency = 0x2070, s.panning = 0x80, s.transpose = -12;
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  const size_t h = kHeader + kInstrument;
  EXPECT_EQ(f.U32(h), 4000u);     // 1000 frames x 2 bytes x 2 channels
  EXPECT_EQ(f.U32(h + 4), 200u);  // loop points are not doubled for stereo
  EXPECT_EQ(f.U32(h + 8), 400u);
  EXPECT_EQ(f[h + 12], 48);
  EXPECT_EQ(f[h + 13], 0xF0);  // low byte 0x70 - 128 = -16
  EXPECT_EQ(f[h + 14], 0x31);
  EXPECT_EQ(f[h + 15], 0x80);
  EXPECT_EQ(f[h + 16], 0xF4);  // -12
  EXPECT_EQ(f[h + 17], 0);
  EXPECT_EQ(f.Text(h + 18, 22), Field("s0", 22));
  EXPECT_EQ(f.size(), h + kSampleHeader + 4000);
}

TEST(XmSamples, LoopTypeAndFinetune) {
  struct Case {
    uint16_t flags;
    uint32_t frequency;
    uint8_t type, finetune;
  } const cases[] = {
      {0, 0x80, 0x00, 0},
      {SMP_FLAG_LOOP, 0x70, 0x01, 0xF0},
      {SMP_FLAG_PINGPONG, 0x81, 0x02, 1},
      {SMP_FLAG_LOOP | SMP_FLAG_PINGPONG, 0x1FF, 0x02, 0x7F},
      {SMP_FLAG_16BIT, 0x00, 0x10, 0x80},
  };
  for (const Case &c : cases) {
    SongPtr song = OneSampleSong(c.flags, {0, 0});
    song->samples[0].frequency = c.frequency;
    const ModuleFile f = RunWriter(WriteXmModule, *song);
    EXPECT_EQ(f[kHeader + kInstrument + 14], c.type) << c.flags;
    EXPECT_EQ(f[kHeader + kInstrument + 13], c.finetune) << c.frequency;
  }
}

TEST(XmSamples, DataIsDeltaCodedAfterAllHeaders) {
  // 8-bit 0x01, 0x03, 0xFF: deltas 01 02 FC. 16-bit 1000, -1000 then 5, 2
  // for channel 1, whose deltas start again from 0.
  SongPtr song = SampleSong(1, 2);
  song->samples[0].global_volume = 1, song->samples[1].global_volume = 1;
  SetSampleChannels(song->samples[0], {0x0100, 0x0300, static_cast<int16_t>(0xFF00)});
  song->samples[1].flags = SMP_FLAG_16BIT | SMP_FLAG_STEREO;
  SetSampleChannels(song->samples[1], {1000, -1000}, {5, 2});
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  const size_t data = kHeader + kInstrument + 2 * kSampleHeader;
  EXPECT_EQ(f.U32(kHeader + kInstrument + kSampleHeader), 8u);
  EXPECT_EQ(f.Bytes(data, 11),
            (std::vector<uint8_t>{0x01, 0x02, 0xFC, 0xE8, 0x03, 0x30, 0xF8, 0x05, 0x00, 0xFD, 0xFF}));
  EXPECT_EQ(f.size(), data + 11);
}

TEST(XmSamples, SkippedSamplesAreZerosOfTheirSize) {
  SongPtr song = SampleSong(1, 1);
  SampleRecord &s = song->samples[0];
  s.global_volume = 1;
  s.flags = SMP_FLAG_16BIT | SMP_FLAG_STEREO;
  SetPlaceholderChannels(s, 5, 2);
  const ModuleFile f = RunWriter(WriteXmModule, *song, true);
  const size_t data = kHeader + kInstrument + kSampleHeader;
  EXPECT_EQ(f.Bytes(data, f.size() - data), std::vector<uint8_t>(20, 0));
}

TEST(XmSamples, DataMatchesTheDeclaredLengthWhateverBuffersExist) {
  // Stereo with only channel 0 (a file cut short): zeros stand in for the
  // missing channel. Mono with a second buffer (shared from a stereo
  // sample): only channel 0 is written.
  SongPtr song = SampleSong(1, 2);
  song->samples[0].global_volume = 1, song->samples[1].global_volume = 1;
  song->samples[0].flags = SMP_FLAG_STEREO;
  SetSampleChannels(song->samples[0], {0x0100, 0x0100});
  SetSampleChannels(song->samples[1], {0x0200, 0x0200}, {0x0700, 0x0700});
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  const size_t data = kHeader + kInstrument + 2 * kSampleHeader;
  EXPECT_EQ(f.U32(kHeader + kInstrument), 4u);
  EXPECT_EQ(f.U32(kHeader + kInstrument + kSampleHeader), 2u);
  EXPECT_EQ(f.Bytes(data, f.size() - data), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0}));
}

TEST(XmChunks, TextMidiAndPluginChunksInOrder) {
  SongHeader h = XmSong(1, 0, 0);
  h.flags = SONG_FLAG_PLUGINS;
  h.sfx_macros[0] = 1;
  SongPtr song = NewSong(h);
  song->message = CopyText("Hi");
  SetPluginSlot(*song, 0, {1, 2, 3});
  const ModuleFile f = RunWriter(WriteXmModule, *song);
  // "text", length 3, 'H' 'i' 0
  EXPECT_EQ(f.Bytes(kHeader, 11), (std::vector<uint8_t>{'t', 'e', 'x', 't', 3, 0, 0, 0, 'H', 'i', 0}));
  const size_t midi = kHeader + 11;
  EXPECT_EQ(f.Text(midi, 4), "MIDI");
  EXPECT_EQ(f.U32(midi + 4), 4896u);
  EXPECT_EQ(f.Text(midi + 8, 3), Field("FF", 3));  // MIDI start, the first global macro
  const size_t fx = midi + 8 + 4896;
  EXPECT_EQ(f.Bytes(fx, f.size() - fx), (std::vector<uint8_t>{'F', 'X', '0', '0', 3, 0, 0, 0, 1, 2, 3}));
}

TEST(XmChunks, FixedMacrosAloneGiveNoMidiChunk) {
  SongHeader h = XmSong(1, 0, 0);
  h.fixed_macros[0] = 0x0180;
  SongPtr song = NewSong(h);
  EXPECT_EQ(RunWriter(WriteXmModule, *song).size(), kHeader);
}

}  // namespace

}  // namespace unkwz
