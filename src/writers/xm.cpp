// SPDX-License-Identifier: Zlib
// Extended Module (XM 1.04) writer: header, packed patterns, instruments each
// followed by its sample headers and delta-coded sample data, then the
// "text", "MIDI" and plugin chunks that carry what XM has no room for.
#include <algorithm>
#include "container/song.h"
#include "container/track.h"
#include "writers/common.h"
#include "writers/emit.h"
#include "writers/writers.h"

namespace unkwz {
namespace {

constexpr uint32_t kXmHeaderSize = 336;
constexpr uint32_t kXmOrderTableSize = 256;
// Limits of what players load; a hostile song is cut to them.
constexpr uint32_t kXmMaxChannels = 64;
constexpr uint32_t kXmMaxPatterns = 256;
constexpr uint32_t kXmMaxInstruments = 255;
constexpr uint32_t kXmMaxSamplesPerInstrument = 32;
constexpr uint32_t kXmMaxRows = 256;
constexpr uint32_t kXmMaxPackedSize = 0xFFFF;  // u16 packed size of a pattern
constexpr uint32_t kXmPatternHeaderSize = 9;
constexpr uint32_t kXmPatternRowsField = 5;
constexpr uint32_t kXmPatternPackedSizeField = 7;
constexpr uint32_t kXmInstrumentFirstPartSize = 33;
constexpr uint32_t kXmInstrumentHeaderSize = 248;
constexpr uint32_t kXmSampleHeaderSize = 40;
constexpr uint32_t kXmNoteMapEntries = 96;
constexpr uint32_t kXmEnvelopePoints = 12;
constexpr uint32_t kXmMidiBlockSize = 4896;
constexpr uint8_t kXmKeyOff = 97;
constexpr uint8_t kXmEmptyCell = 0x80;
constexpr uint32_t kNoSample = 0xFFFFFFFFu;


uint32_t XmChannels(const SongHeader &h) { return std::min<uint32_t>(h.num_channels, kXmMaxChannels); }
uint32_t XmPatterns(const SongHeader &h) { return std::min<uint32_t>(h.num_patterns, kXmMaxPatterns); }
uint32_t XmInstruments(const SongHeader &h) { return std::min<uint32_t>(h.num_instruments, kXmMaxInstruments); }
// The order table holds 256 orders, so a longer list is cut there.
uint32_t XmSongLength(const SongHeader &h) { return std::min<uint32_t>(h.num_orders, kXmOrderTableSize); }

void WriteXmHeader(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  const SongHeader &h = song.header;
  const char *tracker = (h.flags & SONG_FLAG_ALT_TRACKER_NAME) ? "FastTracker v 2.00  " : "FastTracker v2.00   ";
  const uint32_t song_length = XmSongLength(h);
  FixedRecord<kXmHeaderSize> r;
  r.Bytes(0, 17, "Extended Module: ");                     // 0: magic
  r.Text(17, 20, song.name);                               // 17: module name
  r.U8(37, 0x1A);                                          // 37: end of the name, for text viewers
  r.Bytes(38, 20, tracker);                                // 38: tracker name, space-padded
  r.U16(58, 0x0104);                                       // 58: format version 1.04
  r.U32(60, 276);                                          // 60: header size, counted from this field
  r.U16(64, song_length);                                  // 64: song length
  r.U16(66, h.restart_position);                           // 66: restart position
  r.U16(68, XmChannels(h));                                // 68: channels
  r.U16(70, XmPatterns(h));                                // 70: patterns
  r.U16(72, XmInstruments(h));                             // 72: instruments
  r.U16(74, (h.flags & SONG_FLAG_LINEAR_SLIDES) ? 1 : 0);  // 74: flags, bit 0 linear slides
  r.U16(76, h.initial_speed);                              // 76: default speed
  r.U16(78, h.initial_tempo);                              // 78: default tempo
  // 80: order table
  for (uint32_t k = 0; k < song_length; ++k) r.U8(80 + k, song.order_list[k]);
  r.AppendTo(ctx.output);
}

// Appends one packed cell; returns whether it carried anything.
// Packs one cell at `to`, at most 6 bytes; returns the bytes written. Each
// byte is stored and kept by moving on only when present: which fields a
// cell has is data, and a branch on each would be mispredicted often.
uint32_t PackXmCell(uint8_t *to, const TrackCell &cell) {
  const uint8_t note = cell.note == 255 ? kXmKeyOff : cell.note;
  const uint32_t has_note = note != 0;
  const uint32_t has_instrument = cell.instrument != 0;
  const uint32_t has_volume = cell.volume != 0;
  const uint32_t has_effect = cell.effect != 0;
  const uint32_t has_param = cell.param != 0;
  to[0] = static_cast<uint8_t>(kXmEmptyCell | has_note | has_instrument << 1 | has_volume << 2 | has_effect << 3 |
                               has_param << 4);
  uint32_t n = 1;
  to[n] = note;
  n += has_note;
  to[n] = cell.instrument;
  n += has_instrument;
  to[n] = cell.volume;
  n += has_volume;
  to[n] = cell.effect;
  n += has_effect;
  to[n] = cell.param;
  n += has_param;
  return n;
}

constexpr uint32_t kXmMaxCellBytes = 6;

void WriteXmPattern(DecodeContext &ctx, PatternReader &reader, uint32_t p) {
  const Song &song = *ctx.song;
  OutputBuffer &out = ctx.output;
  const uint32_t rows = std::min<uint32_t>(song.pattern_rows[p], kXmMaxRows);
  const uint32_t channels = XmChannels(song.header);
  const uint32_t start = out.length;
  FixedRecord<kXmPatternHeaderSize> r;
  r.U32(0, kXmPatternHeaderSize);       // 0: header length
  r.U8(4, 0);                           // 4: packing type
  r.U16(kXmPatternRowsField, rows);     // 5: rows
  r.U16(kXmPatternPackedSizeField, 0);  // 7: packed size, patched below
  r.AppendTo(out);
  const uint32_t data_start = out.length;

  PatternReaderInit(reader, song, p);
  uint32_t rows_kept = 0;
  bool any_content = false;
  // A row is packed in place and appended whole: one output call a row
  // rather than one a byte.
  // A cell stores up to 6 bytes from its start, whatever it keeps.
  uint8_t packed_row[kXmMaxChannels * kXmMaxCellBytes];
  for (uint32_t row = 0; row < rows; ++row) {
    uint32_t row_length = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      row_length += PackXmCell(packed_row + row_length, PatternReaderCell(reader, row, c));
    }
    // The packed size is a u16: rows that would pass it are left out, and
    // the row count says so, rather than a header that lies about its data.
    if (out.length + row_length - data_start > kXmMaxPackedSize) break;
    OutputAppend(out, packed_row, row_length);
    any_content |= row_length != channels;  // an empty cell is its one pack byte
    ++rows_kept;
  }
  if (rows_kept != rows) PatchRecordU16(out, start, kXmPatternRowsField, static_cast<uint16_t>(rows_kept));
  if (!any_content) {
    // All cells empty: the pattern is its header alone, packed size 0.
    OutputTruncate(out, data_start);
    return;
  }
  PatchRecordU16(out, start, kXmPatternPackedSizeField, static_cast<uint16_t>(out.length - data_start));
}

// The run of consecutive samples first..last that an instrument owns.
struct SampleRun {
  uint32_t first;
  uint32_t count;  // 0: no samples
};

// For each owner number 1..255 (a sample's global_volume byte in XM songs),
// the first sample carrying it, found in one pass over the samples.
struct OwnerIndex {
  uint32_t first_sample[256];
};

void BuildOwnerIndex(const Song &song, OwnerIndex &index) {
  for (uint32_t &first : index.first_sample) first = kNoSample;
  for (uint32_t s = 0; s < song.header.num_samples; ++s) {
    uint32_t &first = index.first_sample[song.samples[s].global_volume];
    if (first == kNoSample) first = s;
  }
}

SampleRun FindSampleRun(const Song &song, const OwnerIndex &index, uint32_t i) {
  const uint32_t num_samples = song.header.num_samples;
  const uint32_t owner = i + 1;
  if (owner < 256 && index.first_sample[owner] != kNoSample) {
    const uint32_t first = index.first_sample[owner];
    uint32_t count = 1;
    while (first + count < num_samples && count < kXmMaxSamplesPerInstrument &&
           song.samples[first + count].global_volume == owner) {
      ++count;
    }
    return SampleRun{first, count};
  }
  // No sample names its owner: the range the note map reaches. An unmapped
  // note (0xFFFF) counts as the highest sample, so the run reaches the end.
  const InstrumentRecord &ins = song.instruments[i];
  uint32_t first = 0xFFFF;
  uint32_t last = 0;
  for (uint32_t k = 0; k < kXmNoteMapEntries; ++k) {
    const uint32_t s = ins.sample_map[k].sample;
    if (s < first) first = s;
    if (s > last) last = s;
  }
  if (first >= num_samples) return SampleRun{0, 0};
  if (last >= num_samples) last = num_samples - 1;
  return SampleRun{first, std::min<uint32_t>(last - first + 1, kXmMaxSamplesPerInstrument)};
}

// Fills one envelope's 12 points (48 bytes at `points`); returns the point
// count the header can hold.
template <size_t N>
uint32_t FillXmEnvelope(FixedRecord<N> &r, size_t points, const EnvelopeRecord &env) {
  for (uint32_t k = 0; k < kXmEnvelopePoints; ++k) {
    r.U16(points + 4 * k, env.nodes[k].tick);
    r.U16(points + 4 * k + 2, env.nodes[k].value);
  }
  return std::min<uint32_t>(env.node_count, kXmEnvelopePoints);
}

void WriteXmInstrumentHeader(DecodeContext &ctx, const InstrumentRecord &ins, const SampleRun &run) {
  FixedRecord<kXmInstrumentHeaderSize> r;
  const bool has_samples = run.count != 0;
  const uint32_t header_size = has_samples ? kXmInstrumentHeaderSize : kXmInstrumentFirstPartSize;
  r.U32(0, header_size);           // 0: header size
  r.Text(4, 22, ins.name);         // 4: name
  r.U8(26, 0);                     // 26: type
  r.U16(27, run.count);            // 27: sample count
  r.U32(29, kXmSampleHeaderSize);  // 29: sample header size
  if (!has_samples) {
    OutputAppend(ctx.output, r.bytes, kXmInstrumentFirstPartSize);
    return;
  }
  // 33: sample number for each of the 96 notes, relative to the first
  // sample; a lone sample needs no map. A note mapped to no sample of the
  // run (none, or one cut off by the limits) gets the first.
  for (uint32_t k = 0; run.count > 1 && k < kXmNoteMapEntries; ++k) {
    const uint32_t s = ins.sample_map[k].sample;
    if (s >= run.first && s - run.first < run.count) r.U8(33 + k, s - run.first);
  }
  const EnvelopeRecord &vol = ins.volume_envelope;
  const EnvelopeRecord &pan = ins.panning_envelope;
  const uint32_t vol_points = FillXmEnvelope(r, 129, vol);  // 129: volume envelope points
  const uint32_t pan_points = FillXmEnvelope(r, 177, pan);  // 177: panning envelope points
  r.U8(225, vol_points);                                    // 225: volume point count
  r.U8(226, pan_points);                                    // 226: panning point count
  r.U8(227, vol.sustain_begin);                             // 227: volume sustain point
  r.U8(228, vol.loop_begin);                                // 228: volume loop start
  r.U8(229, vol.loop_last);                                 // 229: volume loop end
  r.U8(230, pan.sustain_begin);                             // 230: panning sustain point
  r.U8(231, pan.loop_begin);                                // 231: panning loop start
  r.U8(232, pan.loop_last);                                 // 232: panning loop end
  r.U8(233, vol.flags);                                     // 233: volume type: on, sustain, loop
  r.U8(234, pan.flags & 0x7F);                              // 234: panning type
  r.U8(235, ins.vibrato_type);                              // 235: vibrato type
  r.U8(236, ins.vibrato_sweep);                             // 236: vibrato sweep
  r.U8(237, ins.vibrato_depth);                             // 237: vibrato depth
  r.U8(238, ins.vibrato_rate);                              // 238: vibrato rate
  r.U16(239, ins.fadeout);                                  // 239: fadeout
  r.U8(241, (ins.flags & INS_FLAG_MIDI) ? 1 : 0);           // 241: MIDI on
  r.U8(242, ins.midi_channel);                              // 242: MIDI channel
  r.U16(243, ins.midi_program);                             // 243: MIDI program
  r.U16(245, ins.pitch_wheel_range);                        // 245: MIDI bend range
  r.U8(247, (ins.flags & INS_FLAG_MUTE) ? 1 : 0);           // 247: mute
  r.AppendTo(ctx.output);
}

uint32_t XmSampleChannels(const SampleRecord &s) { return (s.flags & SMP_FLAG_STEREO) ? 2 : 1; }

void WriteXmSampleHeader(DecodeContext &ctx, const SampleRecord &s) {
  // Loop points are per channel; only the length covers both channels.
  const uint32_t frame_scale = (s.flags & SMP_FLAG_16BIT) ? 2 : 1;
  uint8_t type = 0;
  if (s.flags & SMP_FLAG_PINGPONG) {
    type = 2;
  } else if (s.flags & SMP_FLAG_LOOP) {
    type = 1;
  }
  if (s.flags & SMP_FLAG_16BIT) type |= 0x10;
  if (s.flags & SMP_FLAG_STEREO) type |= 0x20;
  FixedRecord<kXmSampleHeaderSize> r;
  r.U32(0, s.length * frame_scale * XmSampleChannels(s));  // 0: length in bytes
  r.U32(4, s.loop_start * frame_scale);                    // 4: loop start in bytes
  r.U32(8, (s.loop_end - s.loop_start) * frame_scale);     // 8: loop length in bytes
  r.U8(12, s.volume);                                      // 12: volume
  // 13: finetune; XM songs keep finetune + 128 in the frequency's low byte
  r.U8(13, (s.frequency & 0xFF) - 128);
  r.U8(14, type);                               // 14: type: loop kind, 16-bit, stereo
  r.U8(15, static_cast<uint16_t>(s.panning));   // 15: panning
  r.U8(16, static_cast<uint8_t>(s.transpose));  // 16: relative note
  r.U8(17, 0);                                  // 17: reserved
  r.Text(18, 22, s.name);                       // 18: name
  r.AppendTo(ctx.output);
}

void WriteXmInstruments(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  OwnerIndex index;
  BuildOwnerIndex(song, index);
  for (uint32_t i = 0; i < XmInstruments(song.header); ++i) {
    const SampleRun run = FindSampleRun(song, index, i);
    WriteXmInstrumentHeader(ctx, song.instruments[i], run);
    for (uint32_t s = run.first; s < run.first + run.count; ++s) WriteXmSampleHeader(ctx, song.samples[s]);
    for (uint32_t s = run.first; s < run.first + run.count; ++s) {
      const SampleRecord &sample = song.samples[s];
      EmitDeclaredSample(ctx, sample, EMIT_DELTA, XmSampleChannels(sample));
    }
  }
}

void WriteChunkHeader(OutputBuffer &out, const char tag[4], uint32_t length) {
  OutputAppend(out, tag, 4);
  OutputPutU32(out, length);
}

void WriteXmChunks(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  OutputBuffer &out = ctx.output;
  if (song.message != nullptr) {
    const uint32_t length = TextLength(song.message) + 1;  // with its terminating zero
    WriteChunkHeader(out, "text", length);
    OutputAppend(out, song.message, length);
  }
  // Only the parametered macros decide: fixed macros alone are the defaults.
  if (HasSfxMacros(ctx)) {
    WriteChunkHeader(out, "MIDI", kXmMidiBlockSize);
    WriteMidiMacroBlock(ctx);
  }
  WritePluginChunks(ctx);
}

}  // namespace

void WriteXmModule(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  WriteXmHeader(ctx);
  PatternReader reader;
  PatternReaderUseCache(reader, song);
  for (uint32_t p = 0; p < XmPatterns(song.header); ++p) WriteXmPattern(ctx, reader, p);
  if (!PatternReaderRelease(reader)) ctx.output.failed = true;  // as any failed allocation
  WriteXmInstruments(ctx);
  WriteXmChunks(ctx);
}

}  // namespace unkwz
