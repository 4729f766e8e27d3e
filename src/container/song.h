// SPDX-License-Identifier: Zlib
// The song model: everything a KWZ file says about a song except the stored
// sample bytes, as read from the unpacked song data. The Song owns every
// text, table and buffer hanging from it; FreeSong releases them all. An
// absent text (none) stands for an empty one.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace unkwz {
// Song flags (SongHeader::flags).
constexpr uint32_t SONG_FLAG_LINEAR_SLIDES = 0x00000001;
constexpr uint32_t SONG_FLAG_S3M = 0x00000002;
constexpr uint32_t SONG_FLAG_S3M_FAST_SLIDES = 0x00000004;
constexpr uint32_t SONG_FLAG_MTM = 0x00000008;
constexpr uint32_t SONG_FLAG_AMIGA_LIMITS = 0x00000010;
constexpr uint32_t SONG_FLAG_MOD = 0x00000080;
constexpr uint32_t SONG_FLAG_IT = 0x00000100;
constexpr uint32_t SONG_FLAG_INSTRUMENT_MODE = 0x00000200;
constexpr uint32_t SONG_FLAG_NO_COMPAT_GXX = 0x00000400;
constexpr uint32_t SONG_FLAG_NO_OLD_EFFECTS = 0x00000800;
constexpr uint32_t SONG_FLAG_ALT_TRACKER_NAME = 0x00010000;
constexpr uint32_t SONG_FLAG_PLUGINS = 0x00100000;
constexpr uint32_t SONG_FLAG_IT_BIT12 = 0x00200000;

// Instrument flags (InstrumentRecord::flags).
constexpr uint32_t INS_FLAG_MIDI = 0x1;
constexpr uint32_t INS_FLAG_MUTE = 0x2;

// Envelope flags (EnvelopeRecord::flags).
constexpr uint8_t ENV_FLAG_ENABLED = 0x01;
constexpr uint8_t ENV_FLAG_SUSTAIN = 0x02;
constexpr uint8_t ENV_FLAG_LOOP = 0x04;
constexpr uint8_t ENV_FLAG_FILTER = 0x10;
constexpr uint8_t ENV_FLAG_CARRY = 0x20;

// Sample flags (SampleRecord::flags).
constexpr uint16_t SMP_FLAG_16BIT = 0x0001;
constexpr uint16_t SMP_FLAG_LOOP = 0x0010;
constexpr uint16_t SMP_FLAG_PINGPONG = 0x0020;
constexpr uint16_t SMP_FLAG_SUSTAIN = 0x0100;
constexpr uint16_t SMP_FLAG_SUSTAIN_PINGPONG = 0x0200;
constexpr uint16_t SMP_FLAG_STEREO = 0x0400;
constexpr uint16_t SMP_FLAG_LOSSY = 0x1000;
constexpr uint16_t SMP_FLAG_DELTA = 0x2000;
constexpr uint16_t SMP_FLAG_PREDICTION = 0x4000;
constexpr uint16_t SMP_FLAG_OTHER_CODEC = 0x8000;
constexpr uint16_t SMP_FLAGS_COMPRESSED = 0xF000;
// LOSSY and PREDICTION together: Ogg Vorbis whose header pages are stored
// with another sample; the record is followed by the shared-header source.
constexpr uint16_t SMP_FLAGS_SHARED_VORBIS = SMP_FLAG_LOSSY | SMP_FLAG_PREDICTION;

// Stored sizes of the fixed records in the song data.
constexpr uint32_t kSongHeaderSize = 422;
constexpr uint32_t kInstrumentRecordSize = 826;
constexpr uint32_t kSampleRecordSize = 41;
constexpr uint32_t kEnvelopeNodes = 25;
constexpr uint32_t kSampleMapEntries = 120;
constexpr uint32_t kPluginSlots = 32;
constexpr uint32_t kHeaderChannels = 64;  // entries of the per-channel header arrays

struct SongHeader {
  uint8_t num_channels;
  uint16_t num_orders;
  uint16_t restart_position;
  uint16_t num_patterns;
  uint16_t num_tracks;
  uint16_t num_instruments;
  uint16_t num_samples;
  uint8_t initial_speed;
  uint8_t initial_tempo;
  uint32_t flags;
  uint8_t global_volume;
  uint8_t pan_separation;
  int8_t mix_volume;
  uint8_t channel_volume[kHeaderChannels];
  uint8_t channel_pan[kHeaderChannels];
  uint8_t sfx_macros[16];
  uint16_t fixed_macros[128];
};

struct EnvelopeNode {
  uint16_t tick;
  uint16_t value;
};

struct EnvelopeRecord {
  uint8_t flags;
  uint8_t node_count;
  uint8_t sustain_begin;
  uint8_t sustain_last;
  uint8_t loop_begin;
  uint8_t loop_last;
  EnvelopeNode nodes[kEnvelopeNodes];
};

struct SampleMapEntry {
  uint16_t note;
  uint16_t sample;  // 0xFFFF: none
};

struct InstrumentRecord {
  uint32_t flags;
  SampleMapEntry sample_map[kSampleMapEntries];
  EnvelopeRecord volume_envelope;
  EnvelopeRecord panning_envelope;
  EnvelopeRecord pitch_envelope;
  uint8_t vibrato_type;
  uint8_t vibrato_sweep;
  uint8_t vibrato_depth;
  uint8_t vibrato_rate;
  uint16_t fadeout;
  uint8_t midi_channel;
  uint8_t midi_bank;
  uint8_t midi_program;
  uint8_t pitch_wheel_range;
  uint8_t global_volume;
  int16_t panning;  // 0 to 255, or -1 for none
  uint8_t new_note_action;
  uint8_t pitch_pan_separation;
  uint8_t pitch_pan_center;
  uint8_t duplicate_check_type;
  uint8_t duplicate_check_action;
  uint16_t random_volume;
  uint16_t random_pan;
  uint8_t filter_cutoff;
  uint8_t filter_resonance;
  // Not stored in the record itself:
  char *name;
  char *file_name;
};

struct SampleRecord {
  uint32_t frequency;
  int8_t transpose;
  uint8_t volume;
  int16_t panning;  // 0 to 255, or -1 for none
  uint32_t length;  // frames
  uint32_t loop_start;
  uint32_t loop_end;
  uint16_t flags;
  uint8_t vibrato_type;
  uint8_t vibrato_sweep;
  uint8_t vibrato_depth;
  uint8_t vibrato_rate;
  uint8_t global_volume;
  uint32_t sustain_start;
  uint32_t sustain_end;
  int32_t compressed_size;  // 0: raw size; below 0: shares an earlier sample's data
  uint16_t shared_header_length;
  // Not stored in the record itself:
  int16_t shared_header_source;  // relative table position of the shared Vorbis header
  uint32_t data_offset;          // file offset of the stored block; 0 when shared
  char *name;
  char *file_name;
  // Channel 0 and channel 1: `length` signed values each, or none; read
  // them through the accessors below. With UNKWZ_SKIP_SAMPLES a present
  // channel is a placeholder never read.
  void *channel_buffers[2];
  // How the buffers hold their values: false (as a zeroed record has it),
  // int16_t each; true, int8_t each, one byte a frame, standing for that
  // byte x 256 (the high byte of the 16-bit value). The loader holds 8-bit
  // data as bytes (lossy data once decoded, unless a 16-bit sample plays
  // it), which halves the largest buffers of an 8-bit song. Whoever sets
  // the buffers sets this with them; either kind is valid at either width.
  bool byte_values;
};

// Bytes one held value of the sample's buffers takes: 1 or 2.
inline uint32_t HeldValueBytes(const SampleRecord &sample) { return sample.byte_values ? 1 : 2; }

// Channel c's values when held as 16-bit (none otherwise, or when absent).
inline const int16_t *ChannelValues16(const SampleRecord &sample, uint32_t c) {
  return sample.byte_values ? nullptr : static_cast<const int16_t *>(sample.channel_buffers[c]);
}

// Channel c's values when held as bytes (none otherwise, or when absent).
inline const int8_t *ChannelValues8(const SampleRecord &sample, uint32_t c) {
  return sample.byte_values ? static_cast<const int8_t *>(sample.channel_buffers[c]) : nullptr;
}

// Value k of present channel c as a signed 16-bit value, however it is held.
inline int16_t ChannelValue(const SampleRecord &sample, uint32_t c, uint32_t k) {
  if (sample.byte_values) {
    const int8_t v = static_cast<const int8_t *>(sample.channel_buffers[c])[k];
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(v) << 8));
  }
  return static_cast<const int16_t *>(sample.channel_buffers[c])[k];
}

struct PluginChunk {
  uint32_t length;
  uint8_t *data;  // none: empty slot
};

struct TrackData {
  uint8_t *data;  // the stored event bytes, exactly `length` of them
  uint32_t length;
};

struct Song {
  SongHeader header;
  char *name;
  char *message;
  InstrumentRecord *instruments;  // header.num_instruments entries
  SampleRecord *samples;          // header.num_samples entries
  uint16_t *pattern_tracks;       // num_patterns x num_channels; pattern p, channel c at p * num_channels + c
  uint16_t *pattern_rows;         // num_patterns entries
  TrackData *track_data;          // num_tracks entries
  uint8_t *order_list;            // num_orders entries
  PluginChunk plugin_chunks[kPluginSlots];
  uint8_t *channel_plugins;  // 4 x num_channels bytes, or none
};

// A zeroed Song, or none when out of memory.
Song *NewSong();

// Allocates the zero-filled tables sized by the header counts: instruments,
// samples, pattern_tracks, pattern_rows and track_data (all entries none).
// The order list is not made here. kNoMemory on failure (FreeSong cleans up).
Status AllocSongTables(Song &song);

// Releases the song and everything it owns; accepts none and half-built songs.
void FreeSong(Song *song);

// Bytes per frame of a raw sample: 1, x2 for 16-bit, x2 for stereo.
uint32_t RawBytesPerFrame(uint16_t sample_flags);

}  // namespace unkwz
