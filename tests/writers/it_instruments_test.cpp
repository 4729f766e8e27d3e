// SPDX-License-Identifier: Zlib
// The IT file's IMPI instrument headers, IMPS sample headers and sample data.
#include <gtest/gtest.h>

#include <string>

#include "writers/it_test_support.h"

namespace unkwz {
namespace {
using namespace it_test;

// A song in instrument mode with `instruments` instruments and nothing else;
// the first IMPI then starts at 192 + 1 + 4 x instruments + 2.
OwnedSong InstrumentSong(uint16_t instruments) {
  SongHeader h = ItHeader(1, SONG_FLAG_INSTRUMENT_MODE);
  // The tests index song->instruments as soon as this returns, so the count has to be in the
  // header before the song is built from it.
  h.num_instruments = instruments;
  return MakeItSong(h);
}

TEST(ItInstrument, HeaderFields) {
  OwnedSong song = InstrumentSong(1);
  InstrumentRecord &ins = song->instruments[0];
  ins.name = CopyText("a name of more than 26 chars");
  ins.file_name = CopyText("FILENAME.ITI+");
  // Three different values for three neighbouring bytes, so that a swap among offsets 0x11 to 0x13
  // shows.
  ins.new_note_action = 3;
  ins.duplicate_check_type = 1;
  ins.duplicate_check_action = 2;
  ins.fadeout = 8192;  // IT's 256, kept x 32
  ins.pitch_pan_separation = 0xF8;
  ins.pitch_pan_center = 60;
  ins.global_volume = 128;
  ins.panning = 255;
  ins.random_volume = 0x1234;  // low byte
  ins.random_pan = 100;        // IT's 25, kept x 4
  ins.filter_cutoff = 0x90;
  ins.filter_resonance = 0x85;
  ins.midi_channel = 3;
  ins.midi_program = 10;
  ins.midi_bank = 200;
  ins.vibrato_type = 9;  // instrument vibrato has no place in IMPI
  const ItFile file = WriteIt(*song);
  const uint32_t at = file.InstrumentPointer(0);
  ASSERT_EQ(at, 192u + 1 + 4 + 2);
  // With no samples or other data the file ends with the instrument header, so its size also
  // proves the header's length of 557 bytes.
  ASSERT_EQ(file.size(), at + 557);
  EXPECT_EQ(file.Text(at, 4), "IMPI");
  // The stored name has 13 characters and the field keeps 12, with a zero as the 13th byte. The
  // explicit length is needed because a string built from the literal alone would stop at that
  // zero.
  EXPECT_EQ(file.Text(at + 0x04, 13), std::string("FILENAME.ITI\0", 13));
  EXPECT_EQ(file.U8(at + 0x11), 3u);
  EXPECT_EQ(file.U8(at + 0x12), 1u);
  EXPECT_EQ(file.U8(at + 0x13), 2u);
  EXPECT_EQ(file.U16(at + 0x14), 256u);
  EXPECT_EQ(file.U8(at + 0x16), 0xF8u);
  EXPECT_EQ(file.U8(at + 0x17), 60u);
  EXPECT_EQ(file.U8(at + 0x18), 128u);
  EXPECT_EQ(file.U8(at + 0x19), 64u);  // 255 x 64 / 255
  EXPECT_EQ(file.U8(at + 0x1A), 0x34u);
  EXPECT_EQ(file.U8(at + 0x1B), 25u);
  EXPECT_EQ(file.Bytes(at + 0x1C, 4), (std::vector<uint8_t>{0, 0, 0, 0}));  // version, samples
  // The 28-character name is cut to 26 and fills the field, leaving no room for a closing zero.
  EXPECT_EQ(file.Text(at + 0x20, 26), "a name of more than 26 cha");
  EXPECT_EQ(file.U8(at + 0x3A), 0x90u);
  EXPECT_EQ(file.U8(at + 0x3B), 0x85u);
  EXPECT_EQ(file.U8(at + 0x3C), 4u);  // MIDI channels count from 1
  // Unlike the channel, the program and the bank are written without adding 1.
  EXPECT_EQ(file.U8(at + 0x3D), 10u);
  EXPECT_EQ(file.U16(at + 0x3E), 200u);
  // The three envelopes of 82 bytes from 0x130 end at 0x226, and these 7 bytes complete the 557.
  EXPECT_EQ(file.Bytes(at + 0x226, 7), std::vector<uint8_t>(7, 0));
}

// No test line sets midi_channel here. Program and bank are then dropped too, and all four bytes
// from 0x3C are zero.
TEST(ItInstrument, MidiFieldsEmptyWithoutAChannel) {
  OwnedSong song = InstrumentSong(1);
  song->instruments[0].midi_program = 10;
  song->instruments[0].midi_bank = 200;
  const ItFile file = WriteIt(*song);
  const uint32_t at = file.InstrumentPointer(0);
  EXPECT_EQ(file.Bytes(at + 0x3C, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// The pan is scaled by 64 / 255 and rounded down: 128 x 64 / 255 = 32.1 gives 32, and 100 gives
// 25. A panning of -1 means none and is written as 128, the top bit alone, so it can't be mistaken
// for 0, full left.
TEST(ItInstrument, DefaultPan) {
  const struct {
    int16_t panning;
    uint8_t byte;
  } cases[] = {{-1, 128}, {0, 0}, {128, 32}, {255, 64}, {100, 25}};
  for (const auto &c : cases) {
    OwnedSong song = InstrumentSong(1);
    song->instruments[0].panning = c.panning;
    const ItFile file = WriteIt(*song);
    EXPECT_EQ(file.U8(file.InstrumentPointer(0) + 0x19), c.byte) << c.panning;
  }
}

TEST(ItInstrument, NoteSampleTable) {
  OwnedSong song = InstrumentSong(1);
  SampleMapEntry *map = song->instruments[0].sample_map;
  map[0] = {60, 0};        // sample 0 is IT's sample 1
  map[1] = {0x1FF, 4};     // low byte of the note
  map[119] = {119, 0xFFFF};  // none
  const ItFile file = WriteIt(*song);
  // Each of the 120 entries takes two bytes, the note and then the sample number, so the table
  // runs from 0x40 up to the first envelope at 0x130.
  const uint32_t table = file.InstrumentPointer(0) + 0x40;
  EXPECT_EQ(file.Bytes(table, 4), (std::vector<uint8_t>{60, 1, 0xFF, 5}));
  // 0xFFFF plus 1 leaves 0 in the byte, which is IT's number for no sample.
  EXPECT_EQ(file.Bytes(table + 2 * 119, 2), (std::vector<uint8_t>{119, 0}));
  EXPECT_EQ(file.Bytes(table + 4, 2), (std::vector<uint8_t>{0, 1}));  // a zero entry: note 0, sample 1
}

// Sustain and loop trade places: the song has sustain in 0x02 and loop in 0x04, IT the other way
// round. The row with both set can't show this, so each is also tried alone. Carry moves from 0x20
// to 0x08 and the filter bit from 0x10 to 0x80. In the last row the song's own 0x08 and 0x80 must
// not pass through as IT's carry and filter.
TEST(ItEnvelope, FlagMapping) {
  const struct {
    uint8_t flags;
    uint8_t volume_or_pan;
    uint8_t pitch;
  } cases[] = {
      {0x07, 0x07, 0x07},  // enabled, sustain, loop
      {0x05, 0x03, 0x03},  // enabled, loop
      {0x03, 0x05, 0x05},  // enabled, sustain
      {0x21, 0x09, 0x09},  // carry
      {0x11, 0x01, 0x81},  // the filter bit belongs to the pitch envelope
      {0xC8, 0x00, 0x00},  // bits with no meaning
  };
  for (const auto &c : cases) {
    OwnedSong song = InstrumentSong(1);
    InstrumentRecord &ins = song->instruments[0];
    ins.volume_envelope.flags = c.flags;
    ins.panning_envelope.flags = c.flags;
    ins.pitch_envelope.flags = c.flags;
    const ItFile file = WriteIt(*song);
    const uint32_t at = file.InstrumentPointer(0);
    // The envelopes lie 82 bytes apart, at 0x130, 0x182 and 0x1D4. int{} makes a failure print the
    // flags as a number and not as a character.
    EXPECT_EQ(file.U8(at + 0x130), c.volume_or_pan) << int{c.flags};
    EXPECT_EQ(file.U8(at + 0x182), c.volume_or_pan) << int{c.flags};
    EXPECT_EQ(file.U8(at + 0x1D4), c.pitch) << int{c.flags};
  }
}

TEST(ItEnvelope, LoopPointsAndNodes) {
  OwnedSong song = InstrumentSong(1);
  InstrumentRecord &ins = song->instruments[0];
  // The record keeps the sustain points (5, 6) before the loop points (7, 8); IT wants the loop
  // first, so the expected bytes run 7, 8, 5, 6.
  ins.volume_envelope = EnvelopeRecord{1, 2, 5, 6, 7, 8, {}};
  ins.volume_envelope.nodes[0] = {0, 64};
  ins.volume_envelope.nodes[1] = {0x1234, 0x0120};  // the value's low byte
  ins.volume_envelope.nodes[2] = {9, 9};           // past node_count: not written
  ins.panning_envelope.node_count = 3;
  ins.panning_envelope.nodes[0] = {0, 0};
  ins.panning_envelope.nodes[1] = {10, 32};
  ins.panning_envelope.nodes[2] = {20, 64};
  ins.pitch_envelope.node_count = 3;
  ins.pitch_envelope.nodes[0] = {0, 0};
  ins.pitch_envelope.nodes[1] = {10, 1024};
  ins.pitch_envelope.nodes[2] = {300, 2048};
  const ItFile file = WriteIt(*song);
  const uint32_t at = file.InstrumentPointer(0);
  // flags, count, loop begin / end, sustain begin / end, then value + tick per node.
  EXPECT_EQ(file.Bytes(at + 0x130, 15),
            (std::vector<uint8_t>{1, 2, 7, 8, 5, 6, 64, 0, 0, 0x20, 0x34, 0x12, 0, 0, 0}));
  // Panning 0..64 is -32..32; pitch is value / 32 - 32.
  EXPECT_EQ(file.Bytes(at + 0x182 + 6, 9), (std::vector<uint8_t>{0xE0, 0, 0, 0, 10, 0, 32, 20, 0}));
  // The + 6 steps over the flags, the count and the four loop points. 1024 / 32 - 32 = 0 and 2048
  // / 32 - 32 = 32; tick 300 is 0x012C, low byte first.
  EXPECT_EQ(file.Bytes(at + 0x1D4 + 6, 9), (std::vector<uint8_t>{0xE0, 0, 0, 0, 10, 0, 32, 0x2C, 0x01}));
}

TEST(ItEnvelope, NodeCountAbove25IsClampedAndStaysInside82Bytes) {
  OwnedSong song = InstrumentSong(1);
  InstrumentRecord &ins = song->instruments[0];
  // Unclamped, 200 nodes of 3 bytes would run over the envelopes that follow.
  ins.volume_envelope.node_count = 200;
  for (uint32_t i = 0; i < 25; ++i) ins.volume_envelope.nodes[i] = {static_cast<uint16_t>(i + 1), 50};
  ins.panning_envelope.flags = 0;  // the next envelope must stay untouched
  const ItFile file = WriteIt(*song);
  const uint32_t env = file.InstrumentPointer(0) + 0x130;
  EXPECT_EQ(file.U8(env + 1), 25u);
  EXPECT_EQ(file.U8(env + 6 + 3 * 24), 50u);   // last node value
  EXPECT_EQ(file.U16(env + 7 + 3 * 24), 25u);  // last node tick
  // 6 bytes of head and 25 x 3 of nodes make 81, so this last byte is padding and stays zero.
  EXPECT_EQ(file.U8(env + 81), 0u);
  // The first six bytes of the panning envelope, which must show no trace of the volume nodes.
  EXPECT_EQ(file.Bytes(env + 82, 6), std::vector<uint8_t>(6, 0));
}

TEST(ItInstrument, TwoInstrumentsBackToBack) {
  OwnedSong song = InstrumentSong(2);
  // Changed in the second instrument only, so that reading it back shows the second record was
  // written at the second pointer.
  song->instruments[1].global_volume = 99;
  const ItFile file = WriteIt(*song);
  EXPECT_EQ(file.InstrumentPointer(1), file.InstrumentPointer(0) + 557);
  EXPECT_EQ(file.U8(file.InstrumentPointer(1) + 0x18), 99u);
}

// A song with `samples` sample records and no instruments: the tables take
// 4 x samples bytes at 193, the edit history 2, then the IMPS headers.
OwnedSong SampleSong(uint16_t samples) {
  SongHeader h = ItHeader(1);
  // As with instruments, the count comes first, since the tests fill in song->samples right away.
  h.num_samples = samples;
  return MakeItSong(h);
}

TEST(ItSample, HeaderFields) {
  OwnedSong song = SampleSong(1);
  SampleRecord &s = song->samples[0];
  s.file_name = CopyText("SAMPLE01.ITS");
  s.name = CopyText("kick");
  s.global_volume = 64;
  s.volume = 48;
  s.panning = 128;  // 32, with 0x80 for "use the pan"
  // Four different bytes in each loop point reveal a wrong byte order. The sample has no frames,
  // yet both points are expected back unchanged: they are not cut to the length.
  s.loop_start = 0x11223344;
  s.loop_end = 0x55667788;
  s.frequency = 8363;
  s.sustain_start = 7;
  s.sustain_end = 9;
  s.vibrato_rate = 1;
  s.vibrato_depth = 2;
  s.vibrato_sweep = 3;
  s.vibrato_type = 4;
  // Set to something other than 0 so that the exact bytes checked below would show it if it leaked
  // into one of them.
  s.transpose = 12;  // IT has no transpose
  const ItFile file = WriteIt(*song);
  const uint32_t at = file.SamplePointer(0);
  ASSERT_EQ(at, 192u + 1 + 4 + 2);
  ASSERT_EQ(file.size(), at + 80);  // no frames, no data
  EXPECT_EQ(file.Text(at, 4), "IMPS");
  EXPECT_EQ(file.Text(at + 0x04, 13), std::string("SAMPLE01.ITS\0", 13));
  EXPECT_EQ(file.U8(at + 0x11), 64u);
  EXPECT_EQ(file.U8(at + 0x12), 0u);
  EXPECT_EQ(file.U8(at + 0x13), 48u);
  EXPECT_EQ(file.Text(at + 0x14, 5), std::string("kick\0", 5));
  EXPECT_EQ(file.U8(at + 0x2E), 1u);  // signed data
  // 128 x 64 / 255 gives 32, or 0x20, and the 0x80 bit on top makes 0xA0.
  EXPECT_EQ(file.U8(at + 0x2F), 0xA0u);
  EXPECT_EQ(file.U32(at + 0x30), 0u);
  EXPECT_EQ(file.U32(at + 0x34), 0x11223344u);
  EXPECT_EQ(file.U32(at + 0x38), 0x55667788u);
  EXPECT_EQ(file.U32(at + 0x3C), 8363u);
  EXPECT_EQ(file.U32(at + 0x40), 7u);
  EXPECT_EQ(file.U32(at + 0x44), 9u);
  EXPECT_EQ(file.U32(at + 0x48), at + 80);  // where its (empty) data would begin
  EXPECT_EQ(file.Bytes(at + 0x4C, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// The top bit works the opposite way from the instrument's: here 0x80 means the pan is used. So -1
// gives a plain 0, while a real pan of 0 gives 0x80.
TEST(ItSample, DefaultPan) {
  const struct {
    int16_t panning;
    uint8_t byte;
  } cases[] = {{-1, 0}, {0, 0x80}, {128, 0xA0}, {255, 0xC0}};
  for (const auto &c : cases) {
    OwnedSong song = SampleSong(1);
    song->samples[0].panning = c.panning;
    const ItFile file = WriteIt(*song);
    EXPECT_EQ(file.U8(file.SamplePointer(0) + 0x2F), c.byte) << c.panning;
  }
}

// The expected byte is a sum of IT's bits: 0x01 data present, 0x02 16-bit, 0x04 stereo, 0x10 loop,
// 0x20 sustain loop, 0x40 and 0x80 ping-pong for each of the two. A looped ping-pong sample is
// 0x01 + 0x10 + 0x40 = 0x51. A ping-pong bit counts only along with its own loop bit.
TEST(ItSample, Flags) {
  const struct {
    uint16_t flags;
    uint32_t length;
    uint8_t it;
  } cases[] = {
      {SMP_FLAG_16BIT | SMP_FLAG_STEREO, 10, 0x07},
      {SMP_FLAG_PINGPONG, 10, 0x01},  // ping-pong without its loop
      {SMP_FLAG_LOOP | SMP_FLAG_PINGPONG, 10, 0x51},
      {SMP_FLAG_SUSTAIN_PINGPONG, 10, 0x01},
      {SMP_FLAG_SUSTAIN | SMP_FLAG_SUSTAIN_PINGPONG, 10, 0xA1},
      {SMP_FLAG_LOOP | SMP_FLAG_SUSTAIN, 10, 0x31},
      {SMP_FLAG_LOOP, 0, 0x10},  // no frames: not present
      {SMP_FLAGS_COMPRESSED, 10, 0x01},  // how the data was stored does not matter
  };
  for (const auto &c : cases) {
    OwnedSong song = SampleSong(1);
    song->samples[0].flags = c.flags;
    // The present bit follows the length, not the buffers, so a sample without buffers still gets
    // 0x01.
    song->samples[0].length = c.length;  // no buffers: no data is written
    const ItFile file = WriteIt(*song);
    EXPECT_EQ(file.U8(file.SamplePointer(0) + 0x12), c.it) << std::hex << c.flags;
  }
}

TEST(ItSampleData, StereoSixteenBitWritesBothChannelsAtItsPointer) {
  OwnedSong song = SampleSong(1);
  SampleRecord &s = song->samples[0];
  s.flags = SMP_FLAG_16BIT | SMP_FLAG_STEREO;
  std::vector<int16_t> left(1000), right(1000);
  for (int i = 0; i < 1000; ++i) {
    // The channels get different ramps, -500 to 499 and 0 down to -6993, so swapped or interleaved
    // channels would not match.
    left[i] = static_cast<int16_t>(i - 500);
    right[i] = static_cast<int16_t>(-7 * i);
  }
  SetSampleChannels(s, left, right);
  const ItFile file = WriteIt(*song);
  const uint32_t header = file.SamplePointer(0);
  EXPECT_EQ(file.U8(header + 0x12), 0x07u);
  EXPECT_EQ(file.U32(header + 0x30), 1000u);
  const uint32_t data = file.U32(header + 0x48);
  EXPECT_EQ(data, header + 80);
  // 1000 frames x 2 bytes x 2 channels. The reads below rely on this size.
  ASSERT_EQ(file.size(), data + 4000);
  // Signed little-endian, channel 0 whole, then channel 1.
  EXPECT_EQ(static_cast<int16_t>(file.U16(data)), -500);
  EXPECT_EQ(static_cast<int16_t>(file.U16(data + 2 * 999)), 499);
  // Channel 1 begins after channel 0's 2000 bytes; its frame 3 holds -7 x 3 = -21.
  EXPECT_EQ(static_cast<int16_t>(file.U16(data + 2000 + 2 * 3)), -21);
  EXPECT_EQ(static_cast<int16_t>(file.U16(data + 2000 + 2 * 999)), -6993);
}

TEST(ItSampleData, EightBitIsTheHighByteAndEmptySamplesPointAtTheNextData) {
  OwnedSong song = SampleSong(3);
  SetSampleChannels(song->samples[0], {0x0100, -0x0100, 0x7F00});  // 8-bit: 1, -1, 127
  SetSampleChannels(song->samples[1], {});
  SetSampleChannels(song->samples[2], {0x4000, 0x4000});
  const ItFile file = WriteIt(*song);
  const uint32_t data0 = file.U32(file.SamplePointer(0) + 0x48);
  // Tables of 12 bytes at 193, the edit history at 205, three headers from 207, then the data.
  EXPECT_EQ(data0, 192u + 1 + 12 + 2 + 3 * 80);
  EXPECT_EQ(file.Bytes(data0, 3), (std::vector<uint8_t>{0x01, 0xFF, 0x7F}));
  EXPECT_EQ(file.U8(file.SamplePointer(1) + 0x12), 0u);
  // The empty sample adds no bytes, so it shares its offset with the sample after it: both come 3
  // bytes after the first one's data.
  EXPECT_EQ(file.U32(file.SamplePointer(1) + 0x48), data0 + 3);
  EXPECT_EQ(file.U32(file.SamplePointer(2) + 0x48), data0 + 3);
  EXPECT_EQ(file.Bytes(data0 + 3, 2), (std::vector<uint8_t>{0x40, 0x40}));
  EXPECT_EQ(file.size(), data0 + 5);
}

TEST(ItSampleData, SkipModeKeepsTheHeadersAndZeroesTheData) {
  OwnedSong song = SampleSong(2);
  // Three 16-bit frames take 6 bytes; the second sample, 8-bit stereo with one frame, takes 2.
  // Together they are the 8 data bytes checked at the end.
  song->samples[0].flags = SMP_FLAG_16BIT;
  SetSampleChannels(song->samples[0], {1, 2, 3});
  SetSampleChannels(song->samples[1], {0x0500}, {0x0600});
  song->samples[1].flags = SMP_FLAG_STEREO;
  const ItFile real = WriteIt(*song);
  const ItFile skipped = WriteIt(*song, true);
  ASSERT_EQ(skipped.size(), real.size());
  const uint32_t data = real.U32(real.SamplePointer(0) + 0x48);
  // Everything in front of the data has to match byte for byte, and that includes the lengths and
  // data pointers in the sample headers. This works only if skipping still takes up the full size
  // of each sample.
  EXPECT_EQ(skipped.Bytes(0, data), real.Bytes(0, data));
  EXPECT_EQ(data + 6 + 2, real.size());
  EXPECT_EQ(skipped.Bytes(data, 8), std::vector<uint8_t>(8, 0));
}
}  // namespace

}  // namespace unkwz
