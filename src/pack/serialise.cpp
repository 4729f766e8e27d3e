// SPDX-License-Identifier: Zlib
#include "pack/serialise.h"

#include <cstring>
#include <utility>

namespace unkwz {
namespace {
// Appends little-endian values in song-data order.
struct SongDataWriter {
  // Grows only at its end, so the order of the calls below is the byte layout.
  std::vector<uint8_t> bytes;

  void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  // Keeps the low 16 bits, low byte first: 0x1234 goes out as 34 12.
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  // Built from two U16 halves, low half first, so 0x12345678 goes out as 78 56 34 12.
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  // An absent text is stored as a lone 0 byte, like an empty one.
  void Text(const char *text) {
    // The inserted range stops before the text's own terminator, and the U8(0) below supplies it.
    // The text must therefore be NUL-terminated.
    if (text != nullptr) bytes.insert(bytes.end(), text, text + std::strlen(text));
    U8(0);
  }
  // `count` bytes from `source`, or zeros when the song holds none.
  void Bytes(const uint8_t *source, size_t count) {
    // Zeros keep the block at the size its count announces, so whatever follows stays at the
    // expected position.
    if (source == nullptr) {
      bytes.insert(bytes.end(), count, 0);
    } else {
      bytes.insert(bytes.end(), source, source + count);
    }
  }
};

// Fills 422 bytes. The numbers on the right are byte offsets from the start of this record, not of
// the output, because two texts of varying length come first.
void WriteSongHeader(SongDataWriter &w, const SongHeader &h) {
  w.U8(h.num_channels);                                    // 0
  w.U16(h.num_orders);                                     // 1
  w.U16(h.restart_position);                               // 3
  w.U16(h.num_patterns);                                   // 5
  w.U16(h.num_tracks);                                     // 7
  w.U16(h.num_instruments);                                // 9
  w.U16(h.num_samples);                                    // 11
  w.U8(h.initial_speed);                                   // 13
  w.U8(h.initial_tempo);                                   // 14
  w.U32(h.flags);                                          // 15
  w.U8(h.global_volume);                                   // 19
  w.U8(h.pan_separation);                                  // 20
  w.U8(static_cast<uint8_t>(h.mix_volume));                // 21
  for (uint8_t v : h.channel_volume) w.U8(v);              // 22: u8[64]
  for (uint8_t v : h.channel_pan) w.U8(v);                 // 86: u8[64]
  for (uint8_t v : h.sfx_macros) w.U8(v);                  // 150: u8[16]
  for (uint16_t v : h.fixed_macros) w.U16(v);              // 166: u16[128]
}

// Takes 106 bytes (6 + 25 x 4) whatever node_count says, as unused nodes are written too. The
// three envelope offsets in the instrument record, 484, 590 and 696, rely on that fixed size.
void WriteEnvelope(SongDataWriter &w, const EnvelopeRecord &e) {
  w.U8(e.flags);          // 0
  w.U8(e.node_count);     // 1
  w.U8(e.sustain_begin);  // 2
  w.U8(e.sustain_last);   // 3
  w.U8(e.loop_begin);     // 4
  w.U8(e.loop_last);      // 5
  for (const EnvelopeNode &node : e.nodes) {  // 6: 25 x {tick, value}
    w.U16(node.tick);
    w.U16(node.value);
  }
}

// Fills 826 bytes. The sample map takes 120 x 4 = 480 of them, which puts the first envelope at 4
// + 480 = 484. Names are not part of the record; the caller writes them in front.
void WriteInstrumentRecord(SongDataWriter &w, const InstrumentRecord &r) {
  w.U32(r.flags);                                  // 0
  for (const SampleMapEntry &entry : r.sample_map) {  // 4: 120 x {note, sample}
    w.U16(entry.note);
    w.U16(entry.sample);
  }
  WriteEnvelope(w, r.volume_envelope);             // 484
  WriteEnvelope(w, r.panning_envelope);            // 590
  WriteEnvelope(w, r.pitch_envelope);              // 696
  w.U8(r.vibrato_type);                            // 802
  w.U8(r.vibrato_sweep);                           // 803
  w.U8(r.vibrato_depth);                           // 804
  w.U8(r.vibrato_rate);                            // 805
  w.U16(r.fadeout);                                // 806
  w.U8(r.midi_channel);                            // 808
  w.U8(r.midi_bank);                               // 809
  w.U8(r.midi_program);                            // 810
  w.U8(r.pitch_wheel_range);                       // 811
  w.U8(r.global_volume);                           // 812
  w.U16(static_cast<uint16_t>(r.panning));         // 813
  w.U8(r.new_note_action);                         // 815
  w.U8(r.pitch_pan_separation);                    // 816
  w.U8(r.pitch_pan_center);                        // 817
  w.U8(r.duplicate_check_type);                    // 818
  w.U8(r.duplicate_check_action);                  // 819
  w.U16(r.random_volume);                          // 820
  w.U16(r.random_pan);                             // 822
  w.U8(r.filter_cutoff);                           // 824
  w.U8(r.filter_resonance);                        // 825
}

// Fills 41 bytes. For some samples the caller appends a 16-bit source number straight after them.
void WriteSampleRecord(SongDataWriter &w, const SampleRecord &r) {
  w.U32(r.frequency);                              // 0
  w.U8(static_cast<uint8_t>(r.transpose));         // 4
  w.U8(r.volume);                                  // 5
  w.U16(static_cast<uint16_t>(r.panning));         // 6
  w.U32(r.length);                                 // 8
  w.U32(r.loop_start);                             // 12
  w.U32(r.loop_end);                               // 16
  w.U16(r.flags);                                  // 20
  w.U8(r.vibrato_type);                            // 22
  w.U8(r.vibrato_sweep);                           // 23
  w.U8(r.vibrato_depth);                           // 24
  w.U8(r.vibrato_rate);                            // 25
  w.U8(r.global_volume);                           // 26
  w.U32(r.sustain_start);                          // 27
  w.U32(r.sustain_end);                            // 31
  w.U32(static_cast<uint32_t>(r.compressed_size)); // 35
  w.U16(r.shared_header_length);                   // 39
}

// Layout: a presence byte, the channel table if there is one, then the used slots as number,
// length and data, closed by a 0 byte.
void WritePluginData(SongDataWriter &w, const Song &song) {
  w.U8(song.channel_plugins != nullptr ? 1 : 0);
  // Four bytes for each channel, so 8 channels store 32 bytes. The table carries no length of its
  // own; its size follows from num_channels.
  if (song.channel_plugins != nullptr) w.Bytes(song.channel_plugins, 4u * song.header.num_channels);
  for (uint32_t k = 0; k < kPluginSlots; ++k) {
    const PluginChunk &chunk = song.plugin_chunks[k];
    // The test is on the pointer, not the length: a slot with a block of length 0 still stores its
    // number and a zero length.
    if (chunk.data == nullptr) continue;  // an empty slot stores no chunk
    // Numbers start at 1 because 0 ends the list: slot 0 is stored as 1. Skipped slots leave gaps,
    // so the number is what ties a chunk to its slot.
    w.U8(k + 1);
    w.U32(chunk.length);
    w.Bytes(chunk.data, chunk.length);
  }
  w.U8(0);
}
}  // namespace

// The counts in the header size everything written after it, so each array that is present must
// hold at least as many entries as its count. The version affects only whether file names are
// written.
std::vector<uint8_t> SerialiseSongData(const Song &song, uint8_t version) {
  const SongHeader &h = song.header;
  const bool file_names = version >= 5;
  SongDataWriter w;
  w.Text(song.name);
  w.Text(song.message);
  WriteSongHeader(w, h);
  w.Bytes(song.order_list, h.num_orders);
  const size_t cells = static_cast<size_t>(h.num_patterns) * h.num_channels;
  // A missing table still yields one zero per cell: 10 patterns of 4 channels give 40 values, or
  // 80 bytes.
  for (size_t i = 0; i < cells; ++i) w.U16(song.pattern_tracks ? song.pattern_tracks[i] : 0);
  for (size_t p = 0; p < h.num_patterns; ++p) w.U16(song.pattern_rows ? song.pattern_rows[p] : 0);
  for (uint32_t t = 0; t < h.num_tracks; ++t) {
    // The length goes out ahead of the data, and a track with a length but no data gets that many
    // zeros from Bytes.
    const TrackData track = song.track_data ? song.track_data[t] : TrackData{};
    w.U32(track.length);
    w.Bytes(track.data, track.length);
  }
  for (uint32_t i = 0; i < h.num_instruments; ++i) {
    const InstrumentRecord &instrument = song.instruments[i];
    w.Text(instrument.name);
    if (file_names) w.Text(instrument.file_name);
    WriteInstrumentRecord(w, instrument);
  }
  for (uint32_t s = 0; s < h.num_samples; ++s) {
    const SampleRecord &sample = song.samples[s];
    w.Text(sample.name);
    if (file_names) w.Text(sample.file_name);
    WriteSampleRecord(w, sample);
    // Compares against the whole mask, so a sample with only some of these bits set gets no source
    // number.
    if ((sample.flags & SMP_FLAGS_SHARED_VORBIS) == SMP_FLAGS_SHARED_VORBIS) {
      w.U16(static_cast<uint16_t>(sample.shared_header_source));
    }
  }
  // The flag alone decides. When it is set but the song holds no plugins, two 0 bytes are written:
  // no channel table, and the end of the slot list.
  if (h.flags & SONG_FLAG_PLUGINS) WritePluginData(w, song);
  // The explicit move is needed because a member of a local is not moved implicitly on return;
  // without it the whole buffer would be copied.
  return std::move(w.bytes);
}

}  // namespace unkwz
