// SPDX-License-Identifier: Zlib
#include "support/random_song.h"

#include <string>
#include <vector>

#include "pack/song_builder.h"

namespace unkwz {
namespace {
// Builds songs from random values, all drawn through a thin wrapper around the caller's
// std::mt19937. The header is drawn first, because its counts and flags decide which tables
// MakeSong provides and how many orders, tracks, instruments and samples are then filled. The
// wrapper holds the generator by reference, so successive songs from one generator differ, while
// the same seed and options repeat the same sequence. Every draw moves that shared state on:
// adding, removing or reordering one changes everything drawn after it.
class Random {
 public:
  explicit Random(std::mt19937 &rng) : rng_(rng) {}

  // Uniform in 0 to n - 1, so n must be at least 1: the subtraction is unsigned and would wrap at
  // 0. The mapping is left to the standard library, so one seed can give different songs on
  // different platforms.
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  uint32_t Bits32() { return static_cast<uint32_t>(rng_()); }
  uint16_t Bits16() { return static_cast<uint16_t>(rng_()); }
  uint8_t Bits8() { return static_cast<uint8_t>(rng_()); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

  // The + 1 makes max_count itself possible: Bytes(20) gives 0 to 20 bytes.
  std::vector<uint8_t> Bytes(uint32_t max_count) {
    std::vector<uint8_t> bytes(Below(max_count + 1));
    for (uint8_t &b : bytes) b = Bits8();
    return bytes;
  }

  // None, or a text of 1 to 30 bytes from 1 to 255.
  char *Text() {
    if (OneIn(3)) return nullptr;
    std::string text(1 + Below(30), ' ');
    // Zero is left out because CopyText gets a plain C string, which a zero byte would cut short.
    for (char &c : text) c = static_cast<char>(1 + Below(255));
    return CopyText(text.c_str());
  }

 private:
  std::mt19937 &rng_;
};

// The counts and indexes are not tied to each other or to the number of nodes, so an envelope need
// not make musical sense; it only has to survive storage.
void FillEnvelope(Random &r, EnvelopeRecord &e) {
  e.flags = r.Bits8();
  e.node_count = r.Bits8();
  e.sustain_begin = r.Bits8();
  e.sustain_last = r.Bits8();
  e.loop_begin = r.Bits8();
  e.loop_last = r.Bits8();
  for (EnvelopeNode &node : e.nodes) node = EnvelopeNode{r.Bits16(), r.Bits16()};
}

void FillInstrument(Random &r, InstrumentRecord &i, bool file_names) {
  i.flags = r.Bits32();
  for (SampleMapEntry &entry : i.sample_map) entry = SampleMapEntry{r.Bits16(), r.Bits16()};
  FillEnvelope(r, i.volume_envelope);
  FillEnvelope(r, i.panning_envelope);
  FillEnvelope(r, i.pitch_envelope);
  i.vibrato_type = r.Bits8();
  i.vibrato_sweep = r.Bits8();
  i.vibrato_depth = r.Bits8();
  i.vibrato_rate = r.Bits8();
  i.fadeout = r.Bits16();
  i.midi_channel = r.Bits8();
  i.midi_bank = r.Bits8();
  i.midi_program = r.Bits8();
  i.pitch_wheel_range = r.Bits8();
  i.global_volume = r.Bits8();
  i.panning = static_cast<int16_t>(r.Bits16());
  i.new_note_action = r.Bits8();
  i.pitch_pan_separation = r.Bits8();
  i.pitch_pan_center = r.Bits8();
  i.duplicate_check_type = r.Bits8();
  i.duplicate_check_action = r.Bits8();
  i.random_volume = r.Bits16();
  i.random_pan = r.Bits16();
  i.filter_cutoff = r.Bits8();
  i.filter_resonance = r.Bits8();
  i.name = r.Text();
  if (file_names) i.file_name = r.Text();
}

// A loop [start, end) within the length; its flag bits stay only when the
// loop is not empty, as the loader would leave them.
void StableLoop(Random &r, uint32_t length, uint32_t &start, uint32_t &end, uint16_t &flags,
                uint16_t loop_bits) {
  // Both ends are drawn independently, so start may lie past end. With length 10, end 4 and start
  // 7, the loop bits are cleared but both positions stay as drawn.
  end = r.Below(length + 1);
  start = r.Below(length + 1);
  if (start >= end) flags = static_cast<uint16_t>(flags & ~loop_bits);
}

void FillSample(Random &r, SampleRecord &s, bool file_names, bool loader_stable) {
  s.frequency = r.Bits32();
  s.transpose = static_cast<int8_t>(r.Bits8());
  s.volume = r.Bits8();
  s.panning = static_cast<int16_t>(r.Bits16());
  s.flags = r.Bits16();
  // Favour the flag combinations that change the layout.
  if (r.OneIn(3)) s.flags |= SMP_FLAGS_SHARED_VORBIS;
  s.vibrato_type = r.Bits8();
  s.vibrato_sweep = r.Bits8();
  s.vibrato_depth = r.Bits8();
  s.vibrato_rate = r.Bits8();
  s.global_volume = r.Bits8();
  s.compressed_size = static_cast<int32_t>(r.Bits32());
  // A full 32-bit draw would almost never give 0, so that value is forced for about a third of the
  // samples.
  if (r.OneIn(3)) s.compressed_size = 0;
  s.shared_header_length = r.Bits16();
  // The source index is drawn only when every bit of the shared mask is set; otherwise the field
  // keeps the value it had on entry.
  if ((s.flags & SMP_FLAGS_SHARED_VORBIS) == SMP_FLAGS_SHARED_VORBIS) {
    s.shared_header_source = static_cast<int16_t>(r.Bits16());
  }
  if (loader_stable) {
    s.length = r.Below(100000);
    // This has to follow the flag draws above, since it removes loop bits from s.flags. A length
    // of at most 99999 also keeps length + 1 from wrapping.
    StableLoop(r, s.length, s.loop_start, s.loop_end, s.flags, SMP_FLAG_LOOP | SMP_FLAG_PINGPONG);
    StableLoop(r, s.length, s.sustain_start, s.sustain_end, s.flags,
               SMP_FLAG_SUSTAIN | SMP_FLAG_SUSTAIN_PINGPONG);
  } else {
    s.length = r.Bits32();
    s.loop_start = r.Bits32();
    s.loop_end = r.Bits32();
    s.sustain_start = r.Bits32();
    s.sustain_end = r.Bits32();
  }
  s.name = r.Text();
  if (file_names) s.file_name = r.Text();
}

SongHeader RandomHeader(Random &r, const RandomSongOptions &options) {
  SongHeader h{};
  // Mostly a few channels, sometimes more than the 64 the header arrays hold.
  h.num_channels = static_cast<uint8_t>(r.OneIn(5) ? 60 + r.Below(196) : 1 + r.Below(8));
  h.num_orders = static_cast<uint16_t>(r.Below(12));
  h.restart_position = r.Bits16();
  h.num_patterns = static_cast<uint16_t>(r.Below(4));
  h.num_tracks = static_cast<uint16_t>(r.Below(6));
  h.num_instruments = static_cast<uint16_t>(r.Below(4));
  h.num_samples = static_cast<uint16_t>(r.Below(6));
  h.initial_speed = r.Bits8();
  h.initial_tempo = r.Bits8();
  h.flags = r.Bits32();
  // Raises the share of songs with plugins, as MakeRandomSong calls FillPlugins only when this
  // flag is set.
  if (r.OneIn(2)) h.flags |= SONG_FLAG_PLUGINS;
  constexpr uint32_t kItLinear = SONG_FLAG_IT | SONG_FLAG_LINEAR_SLIDES;
  if (options.version < 5 && !options.allow_it_linear_below_5 && (h.flags & kItLinear) == kItLinear) {
    // Dropping either flag is enough to break the pair, and choosing at random keeps songs with
    // just one of them in the mix.
    h.flags &= ~(r.OneIn(2) ? SONG_FLAG_IT : SONG_FLAG_LINEAR_SLIDES);
  }
  h.global_volume = r.Bits8();
  h.pan_separation = r.Bits8();
  h.mix_volume = static_cast<int8_t>(r.Bits8());
  for (uint8_t &v : h.channel_volume) v = r.Bits8();
  for (uint8_t &v : h.channel_pan) v = r.Bits8();
  for (uint8_t &v : h.sfx_macros) v = r.Bits8();
  for (uint16_t &v : h.fixed_macros) v = r.Bits16();
  return h;
}

void FillPlugins(Random &r, Song &song) {
  // About half of the plugin songs get no channel table, so both its presence and its absence are
  // covered. The table has four bytes per channel, 1020 for 255 channels.
  if (r.OneIn(2)) {
    std::vector<uint8_t> table(4u * song.header.num_channels);
    for (uint8_t &b : table) b = r.Bits8();
    SetChannelPlugins(song, table);
  }
  for (uint32_t k = 0; k < kPluginSlots; ++k) {
    if (r.OneIn(4)) SetPluginSlot(song, k, r.Bytes(20));  // length 0 included
  }
}
}  // namespace

Song *MakeRandomSong(std::mt19937 &rng, const RandomSongOptions &options) {
  Random r(rng);
  const bool file_names = options.version >= 5;
  Song *song = MakeSong(RandomHeader(r, options));
  // Refers to the header inside the song, so the loops below run over the same counts the tables
  // were made for.
  const SongHeader &h = song->header;
  song->name = r.Text();
  song->message = r.Text();
  for (uint32_t i = 0; i < h.num_orders; ++i) song->order_list[i] = r.Bits8();
  // One track number per pattern and channel: 3 patterns of 8 channels take 24 entries.
  for (uint32_t i = 0; i < static_cast<uint32_t>(h.num_patterns) * h.num_channels; ++i) {
    song->pattern_tracks[i] = r.Bits16();
  }
  for (uint32_t p = 0; p < h.num_patterns; ++p) song->pattern_rows[p] = r.Bits16();
  for (uint32_t t = 0; t < h.num_tracks; ++t) SetTrack(*song, t, r.Bytes(40));
  for (uint32_t i = 0; i < h.num_instruments; ++i) FillInstrument(r, song->instruments[i], file_names);
  for (uint32_t s = 0; s < h.num_samples; ++s) {
    FillSample(r, song->samples[s], file_names, options.loader_stable);
  }
  if (h.flags & SONG_FLAG_PLUGINS) FillPlugins(r, *song);
  return song;
}

}  // namespace unkwz
