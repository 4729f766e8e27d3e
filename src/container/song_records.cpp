// SPDX-License-Identifier: Zlib
#include "container/song_records.h"

#include "core/input_view.h"

namespace unkwz {
namespace {
// 106 bytes at `b`.
void DecodeEnvelope(const uint8_t *b, EnvelopeRecord &envelope) {
  // Plain field copies with no range checks. The pointer carries no size, so the caller must have
  // 106 readable bytes at b, the two array-typed callers' fixed offsets being what ensures it.
  envelope.flags = b[0];          // 0: ENV_FLAG_* bits
  envelope.node_count = b[1];     // 1: nodes in use
  envelope.sustain_begin = b[2];  // 2: first node of the sustain loop
  envelope.sustain_last = b[3];   // 3: last node of the sustain loop
  envelope.loop_begin = b[4];     // 4: first node of the loop
  envelope.loop_last = b[5];      // 5: last node of the loop
  // Every slot is read whatever node_count says, because the stored envelope has a fixed size and
  // the next field starts right after it.
  for (uint32_t k = 0; k < kEnvelopeNodes; ++k) {
    // For k = 24 the node starts at 6 + 96 = 102 and its value takes bytes 104 and 105, the last
    // of the 106.
    const uint8_t *node = b + 6 + 4 * k;  // 6: 25 x {u16 tick, u16 value}
    envelope.nodes[k].tick = LoadU16LE(node);
    envelope.nodes[k].value = LoadU16LE(node + 2);
  }
}
}  // namespace

// The array reference makes the size part of the type, so a buffer of another length does not
// compile and no length is tested at run time. Values are taken as stored; PatternTrack, for one,
// tests its indexes against these counts itself.
void DecodeSongHeader(const uint8_t (&b)[kSongHeaderSize], SongHeader &h) {
  // One byte, so at most 255, which keeps the per-channel loops of PatternReaderInit inside its
  // 256-entry arrays.
  h.num_channels = b[0];                       // 0
  h.num_orders = LoadU16LE(b + 1);                  // 1
  h.restart_position = LoadU16LE(b + 3);            // 3
  h.num_patterns = LoadU16LE(b + 5);                // 5
  h.num_tracks = LoadU16LE(b + 7);                  // 7
  h.num_instruments = LoadU16LE(b + 9);             // 9
  h.num_samples = LoadU16LE(b + 11);                // 11
  h.initial_speed = b[13];                     // 13: ticks per row
  h.initial_tempo = b[14];                     // 14
  h.flags = LoadU32LE(b + 15);                      // 15: SONG_FLAG_* bits
  h.global_volume = b[19];                     // 19
  h.pan_separation = b[20];                    // 20
  // The cast makes the byte signed: a stored 0xFF is -1, not 255.
  h.mix_volume = static_cast<int8_t>(b[21]);   // 21
  // Two separate arrays, not pairs: all 64 volumes come first, and the pans start at 22 + 64 = 86.
  for (uint32_t c = 0; c < kHeaderChannels; ++c) {
    h.channel_volume[c] = b[22 + c];           // 22: u8[64]
    h.channel_pan[c] = b[86 + c];              // 86: u8[64]
  }
  for (uint32_t k = 0; k < 16; ++k) h.sfx_macros[k] = b[150 + k];          // 150: u8[16]
  // The last entry, k = 127, starts at 166 + 254 = 420, so the fields end after 422 bytes.
  for (uint32_t k = 0; k < 128; ++k) h.fixed_macros[k] = LoadU16LE(b + 166 + 2 * k);  // 166: u16[128]
}

void DecodeInstrumentRecord(const uint8_t (&b)[kInstrumentRecordSize], InstrumentRecord &r) {
  r.flags = LoadU32LE(b);  // 0: INS_FLAG_* bits
  // For k = 119 the note is at 480 and the sample at 482, so the map ends at 484, where the first
  // envelope starts.
  for (uint32_t k = 0; k < kSampleMapEntries; ++k) {
    r.sample_map[k].note = LoadU16LE(b + 4 + 4 * k);    // 4: 120 x {u16 note, u16 sample}
    r.sample_map[k].sample = LoadU16LE(b + 6 + 4 * k);
  }
  // The envelopes lie back to back, 106 bytes each: 484, 590, 696, and the vibrato fields follow
  // at 802.
  DecodeEnvelope(b + 484, r.volume_envelope);   // 484
  DecodeEnvelope(b + 590, r.panning_envelope);  // 590
  DecodeEnvelope(b + 696, r.pitch_envelope);    // 696
  r.vibrato_type = b[802];                      // 802
  r.vibrato_sweep = b[803];                     // 803
  r.vibrato_depth = b[804];                     // 804
  r.vibrato_rate = b[805];                      // 805
  r.fadeout = LoadU16LE(b + 806);                    // 806
  r.midi_channel = b[808];                      // 808: 0 = none
  r.midi_bank = b[809];                         // 809
  r.midi_program = b[810];                      // 810
  r.pitch_wheel_range = b[811];                 // 811
  r.global_volume = b[812];                     // 812
  // Going through int16_t turns a stored 0xFFFF into -1 instead of 65535.
  r.panning = static_cast<int16_t>(LoadU16LE(b + 813));  // 813: 0 to 255, or -1
  r.new_note_action = b[815];                   // 815
  r.pitch_pan_separation = b[816];              // 816
  r.pitch_pan_center = b[817];                  // 817
  r.duplicate_check_type = b[818];              // 818
  r.duplicate_check_action = b[819];            // 819
  r.random_volume = LoadU16LE(b + 820);              // 820
  r.random_pan = LoadU16LE(b + 822);                 // 822
  r.filter_cutoff = b[824];                     // 824
  r.filter_resonance = b[825];                  // 825
}

void DecodeSampleRecord(const uint8_t (&b)[kSampleRecordSize], SampleRecord &r) {
  // The 32 bits are kept raw for both meanings; nothing is chosen here, so whoever uses the field
  // must know which one applies.
  r.frequency = LoadU32LE(b);                            // 0: Hz, or a finetune in the low byte
  r.transpose = static_cast<int8_t>(b[4]);          // 4: relative note
  r.volume = b[5];                                  // 5
  r.panning = static_cast<int16_t>(LoadU16LE(b + 6));    // 6: 0 to 255, or -1
  r.length = LoadU32LE(b + 8);                           // 8: frames
  r.loop_start = LoadU32LE(b + 12);                      // 12
  r.loop_end = LoadU32LE(b + 16);                        // 16
  r.flags = LoadU16LE(b + 20);                           // 20: SMP_FLAG_* bits
  r.vibrato_type = b[22];                           // 22
  r.vibrato_sweep = b[23];                          // 23
  r.vibrato_depth = b[24];                          // 24
  r.vibrato_rate = b[25];                           // 25
  r.global_volume = b[26];                          // 26
  // The stored fields are packed, so this 32-bit value starts at the odd offset 27, right after a
  // single byte.
  r.sustain_start = LoadU32LE(b + 27);                   // 27
  r.sustain_end = LoadU32LE(b + 31);                     // 31
  // Read unsigned, then reinterpreted: 0xFFFFFFFF becomes -1, which keeps the sign that marks
  // shared data.
  r.compressed_size = static_cast<int32_t>(LoadU32LE(b + 35));  // 35: below 0 shares earlier data
  r.shared_header_length = LoadU16LE(b + 39);            // 39
}

}  // namespace unkwz
