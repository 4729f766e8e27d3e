// SPDX-License-Identifier: Zlib
// A module player library loads what the IT writer wrote: the parapointers,
// the optional blocks between them and the headers, the packed cells and the
// sample data are checked against a reader that is not ours.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstring>
#include <string>
#include <vector>

#include "writers/it_test_support.h"

namespace unkwz {
namespace {
using namespace it_test;

// Builds one small song in memory, writes it with WriteIt, loads the bytes with libxmp and
// compares what the player holds with what went in. The song turns on message, plugin chunk and
// MIDI configuration together, so that the headers behind them are found only if the parapointers
// count every block. The struct owns the player context for the test, and its ok flag records
// whether a module was loaded into it.
struct Loaded {
  xmp_context context = xmp_create_context();
  xmp_module_info info{};
  bool ok = false;
  ~Loaded() {
    // Only a successful load leaves a module to release, and that must happen before its context
    // is freed. An ASSERT that returns early passes through here too.
    if (ok) xmp_release_module(context);
    xmp_free_context(context);
  }
};

// Goes from pattern and channel to a track number, then to that track's row. Nothing is range
// checked, and the reference is good only until the module is released.
const xmp_event &EventAt(const xmp_module &mod, int pattern, int channel, int row) {
  return mod.xxt[mod.xxp[pattern]->index[channel]]->event[row];
}

TEST(ItLoadedByLibxmp, EverythingTheParapointersReach) {
  // Without instrument mode the writer counts no instruments, and the checks on "lead" would fail.
  SongHeader h = ItHeader(4, SONG_FLAG_INSTRUMENT_MODE | SONG_FLAG_LINEAR_SLIDES | SONG_FLAG_PLUGINS);
  h.num_orders = 2;
  h.num_patterns = 2;
  h.num_tracks = 3;
  h.num_instruments = 1;
  h.num_samples = 2;
  h.initial_speed = 5;
  h.initial_tempo = 140;
  h.global_volume = 128;
  h.sfx_macros[0] = 1;  // with the Z below: the MIDI configuration is written
  OwnedSong song = MakeItSong(h);
  song->name = CopyText("libxmp check");
  song->message = CopyText("hello");
  SetPluginSlot(*song, 3, std::vector<uint8_t>(40, 0xAB));
  song->order_list[0] = 0;
  song->order_list[1] = 1;
  song->pattern_rows[0] = 4;
  song->pattern_rows[1] = 8;
  SetTrack(*song, 0, EncodeTrack({}));
  // Row 2 repeats instrument and volume, so its packed cell holds only the note and leaves the
  // rest to the channel's memories.
  SetTrack(*song, 1, EncodeTrack({{{1, 48}, {2, 0}, {15, 32}}, {}, {{1, 50}, {2, 0}, {15, 32}}}));
  // Row 1 becomes effect 1 with parameter 6. Row 2 is the Z command that the MIDI configuration
  // needs.
  SetTrack(*song, 2, EncodeTrack({{}, {{33, 6}}, {{47, 0x10}}}));
  // Channels not set here stay on track 0, the empty one.
  song->pattern_tracks[0] = 1;
  song->pattern_tracks[2] = 2;

  InstrumentRecord &ins = song->instruments[0];
  ins.name = CopyText("lead");
  ins.global_volume = 128;
  ins.panning = -1;
  for (uint32_t k = 0; k < kSampleMapEntries; ++k) ins.sample_map[k] = {static_cast<uint16_t>(k), 1};
  ins.volume_envelope.flags = ENV_FLAG_ENABLED;
  ins.volume_envelope.node_count = 3;
  ins.volume_envelope.nodes[0] = {0, 64};
  ins.volume_envelope.nodes[1] = {10, 32};
  ins.volume_envelope.nodes[2] = {20, 0};

  SampleRecord &first = song->samples[0];
  first.name = CopyText("plain");
  first.volume = 64;
  first.global_volume = 64;
  first.frequency = 8363;
  first.panning = -1;
  // Without the 16-bit flag the high byte is stored: 0x1000 becomes 0x10.
  SetSampleChannels(first, std::vector<int16_t>(16, 0x1000));
  SampleRecord &looped = song->samples[1];
  looped.name = CopyText("loop");
  looped.volume = 48;
  looped.global_volume = 64;
  looped.frequency = 22050;
  looped.panning = -1;
  looped.flags = SMP_FLAG_16BIT | SMP_FLAG_LOOP;
  std::vector<int16_t> wave(32);
  // A ramp from -16000 to 15000, so a shifted or cut sample shows in its last value.
  for (int i = 0; i < 32; ++i) wave[i] = static_cast<int16_t>(1000 * i - 16000);
  SetSampleChannels(looped, wave);
  looped.loop_start = 4;
  looped.loop_end = 20;

  const ItFile file = WriteIt(*song);
  ASSERT_EQ(file.U16(0x2E), 0x000Bu);  // message, edit history, MIDI configuration
  Loaded loaded;
  loaded.ok = xmp_load_module_from_memory(loaded.context, file.bytes.data(), file.size()) == 0;
  ASSERT_TRUE(loaded.ok);
  xmp_get_module_info(loaded.context, &loaded.info);
  const xmp_module &mod = *loaded.info.mod;

  EXPECT_STREQ(mod.name, "libxmp check");
  ASSERT_NE(loaded.info.comment, nullptr);
  EXPECT_EQ(std::string(loaded.info.comment).substr(0, 5), "hello");
  ASSERT_GE(mod.len, 2);  // the player may keep the closing 255 as an end marker
  EXPECT_EQ(mod.xxo[0], 0);
  EXPECT_EQ(mod.xxo[1], 1);
  EXPECT_EQ(mod.pat, 2);
  EXPECT_EQ(mod.ins, 1);
  EXPECT_EQ(mod.smp, 2);
  EXPECT_EQ(mod.spd, 5);
  EXPECT_EQ(mod.bpm, 140);

  EXPECT_STREQ(mod.xxi[0].name, "lead");
  EXPECT_EQ(mod.xxi[0].aei.npt, 3);
  EXPECT_NE(mod.xxi[0].aei.flg & XMP_ENVELOPE_ON, 0);

  EXPECT_STREQ(mod.xxs[0].name, "plain");
  EXPECT_EQ(mod.xxs[0].len, 16);
  EXPECT_EQ(static_cast<int8_t>(mod.xxs[0].data[15]), 0x10);
  EXPECT_STREQ(mod.xxs[1].name, "loop");
  // Lengths count sample frames, not bytes; the copy below needs all 32, as it reads bytes 62 and
  // 63.
  ASSERT_EQ(mod.xxs[1].len, 32);
  EXPECT_NE(mod.xxs[1].flg & XMP_SAMPLE_16BIT, 0);
  EXPECT_NE(mod.xxs[1].flg & XMP_SAMPLE_LOOP, 0);
  EXPECT_EQ(mod.xxs[1].lps, 4);
  EXPECT_EQ(mod.xxs[1].lpe, 20);
  int16_t last;
  std::memcpy(&last, mod.xxs[1].data + 2 * 31, 2);
  EXPECT_EQ(last, 15000);

  // The player counts notes and instruments from 1, with 0 for none.
  const xmp_event &first_note = EventAt(mod, 0, 0, 0);
  EXPECT_EQ(first_note.note, 49);
  EXPECT_EQ(first_note.ins, 1);
  EXPECT_EQ(EventAt(mod, 0, 0, 1).note, 0);
  const xmp_event &second_note = EventAt(mod, 0, 0, 2);  // instrument and volume from the memories
  EXPECT_EQ(second_note.note, 51);
  EXPECT_EQ(second_note.ins, 1);
  // Compared with the first cell, since the player may number volumes its own way.
  EXPECT_EQ(second_note.vol, first_note.vol);
  EXPECT_EQ(EventAt(mod, 0, 2, 1).fxp, 6);
  EXPECT_EQ(mod.xxp[1]->rows, 8);
}
}  // namespace

}  // namespace unkwz
