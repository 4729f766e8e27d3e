// SPDX-License-Identifier: Zlib
// MTM module writer. MTM keeps its patterns as shared 64-row
// tracks, as the song model does, so the song's tracks are written once
// each in their own numbering and every pattern is a list of 32 track
// numbers. Only the comment length is patched after the fact.
#include <algorithm>
#include "container/song.h"
#include "container/track.h"
#include "writers/common.h"
#include "writers/emit.h"
#include "writers/writers.h"

namespace unkwz {
namespace {

constexpr uint32_t kMtmHeaderSize = 66;
constexpr uint32_t kMtmSampleHeaderSize = 37;
constexpr uint32_t kMtmOrderTableSize = 128;
constexpr uint32_t kMtmChannels = 32;      // track slots per pattern
constexpr uint32_t kMtmRows = 64;          // rows of every track
constexpr uint32_t kMtmMaxPatterns = 256;  // the last-pattern byte counts from 0
constexpr uint32_t kMtmMaxSamples = 63;    // the instrument field numbers 63
constexpr uint32_t kMtmCommentLengthField = 0x1C;
constexpr uint32_t kMtmCommentLine = 40;
constexpr uint32_t kMaxCommentLength = 0xFFFF;
// The 6-bit note field holds notes 25..87 (note - 24 from 1 to 63), the
// 6-bit instrument field instruments 1..63, the effect nibble effects 0..F.
constexpr uint8_t kMtmLowestNote = 25;
constexpr uint8_t kMtmHighestNote = 87;
constexpr uint8_t kMtmHighestInstrument = 63;
constexpr uint8_t kMtmHighestEffect = 15;


// Counts as written: an MTM file has at least one pattern and one order,
// and at most what its bytes and tables can number.
uint32_t MtmPatterns(const SongHeader &h) { return h.num_patterns == 0 ? 1 : std::min<uint32_t>(h.num_patterns, kMtmMaxPatterns); }
uint32_t MtmOrders(const SongHeader &h) { return h.num_orders == 0 ? 1 : std::min<uint32_t>(h.num_orders, kMtmOrderTableSize); }
uint32_t MtmChannels(const SongHeader &h) { return std::min<uint32_t>(h.num_channels, kMtmChannels); }
uint32_t MtmSamples(const SongHeader &h) { return std::min<uint32_t>(h.num_samples, kMtmMaxSamples); }
// Track 0 of the song is MTM's implied empty track and is not stored.
uint32_t MtmStoredTracks(const SongHeader &h) { return h.num_tracks == 0 ? 0 : h.num_tracks - 1u; }

// Returns where the header starts, for the field patched later.
uint32_t WriteMtmHeader(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  const SongHeader &h = song.header;
  FixedRecord<kMtmHeaderSize> r;
  r.Bytes(0x00, 3, "MTM");           // 0x00: magic
  r.U8(0x03, 0x10);                  // 0x03: version 1.0
  r.Text(0x04, 20, song.name);       // 0x04: song name
  r.U16(0x18, MtmStoredTracks(h));   // 0x18: number of stored tracks
  r.U8(0x1A, MtmPatterns(h) - 1);    // 0x1A: last pattern
  r.U8(0x1B, MtmOrders(h) - 1);      // 0x1B: last order
  r.U16(kMtmCommentLengthField, 0);  // 0x1C: comment length, patched later
  r.U8(0x1E, MtmSamples(h));         // 0x1E: number of samples
  r.U8(0x1F, 0);                     // 0x1F: attribute
  r.U8(0x20, kMtmRows);              // 0x20: beats per track: rows each track holds
  r.U8(0x21, MtmChannels(h));        // 0x21: number of channels
  // 0x22: pan position of each of the 32 channels, 0..15
  for (uint32_t c = 0; c < kMtmChannels; ++c) r.U8(0x22 + c, h.channel_pan[c] / 17);
  const uint32_t header_at = ctx.output.length;
  r.AppendTo(ctx.output);
  return header_at;
}

void WriteMtmSampleHeader(DecodeContext &ctx, uint32_t s) {
  const Song &song = *ctx.song;
  const SampleRecord &sample = song.samples[s];
  const uint32_t scale = (sample.flags & SMP_FLAG_16BIT) ? 2 : 1;  // byte counts
  FixedRecord<kMtmSampleHeaderSize> r;
  r.Text(0x00, 22, WrittenSampleName(song, s));  // 0x00: name
  r.U32(0x16, sample.length * scale);      // 0x16: length in bytes
  r.U32(0x1A, sample.loop_start * scale);  // 0x1A: loop start in bytes
  r.U32(0x1E, sample.loop_end * scale);    // 0x1E: loop end in bytes
  // 0x22: finetune, the high nibble of the frequency's low byte as stored
  r.U8(0x22, (sample.frequency & 0xFF) >> 4);
  r.U8(0x23, sample.volume);       // 0x23: volume
  r.U8(0x24, scale == 2 ? 1 : 0);  // 0x24: attribute, bit 0 16-bit
  r.AppendTo(ctx.output);
}

void WriteMtmOrders(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  FixedRecord<kMtmOrderTableSize> r;
  const uint32_t stored = std::min<uint32_t>(song.header.num_orders, kMtmOrderTableSize);
  for (uint32_t k = 0; k < stored; ++k) r.U8(k, song.order_list[k]);
  r.AppendTo(ctx.output);
}

// A cell MTM cannot hold part of is written without that part, so that it
// never spills into a neighbouring field.
void PackMtmCell(uint8_t *to, TrackCell cell) {
  if (cell.note < kMtmLowestNote || cell.note > kMtmHighestNote) cell.note = 0;
  if (cell.instrument > kMtmHighestInstrument) cell.instrument = 0;
  if (cell.effect > kMtmHighestEffect) {
    cell.effect = 0;
    cell.param = 0;
  }
  const uint8_t instrument_high = cell.instrument >> 4;
  to[0] = cell.note != 0 ? static_cast<uint8_t>((cell.note - 24) << 2 | instrument_high) : instrument_high;
  to[1] = static_cast<uint8_t>(cell.instrument << 4 | cell.effect);
  to[2] = cell.param;
}

void WriteMtmTracks(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  CellConverter converter;
  CellConverterInit(converter, song.header.flags);
  for (uint32_t t = 1; t < song.header.num_tracks; ++t) {
    TrackCursor cursor;
    TrackCursorInit(cursor, &song.track_data[t]);
    // A track is packed in place and appended whole.
    uint8_t packed[kMtmRows * 3];
    for (uint32_t row = 0; row < kMtmRows; ++row) PackMtmCell(packed + 3 * row, TrackCursorCell(cursor, row, converter));
    OutputAppend(ctx.output, packed, sizeof packed);
  }
}

void WriteMtmPatterns(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  const SongHeader &h = song.header;
  for (uint32_t p = 0; p < MtmPatterns(h); ++p) {
    FixedRecord<2 * kMtmChannels> r;
    for (uint32_t c = 0; p < h.num_patterns && c < MtmChannels(h); ++c) {
      const uint32_t track = song.pattern_tracks[p * h.num_channels + c];
      // A track the song does not have plays as the empty track 0.
      r.U16(2 * c, track < h.num_tracks ? track : 0);
    }
    r.AppendTo(ctx.output);
  }
}

// Lines end with a carriage return and are padded to 40 bytes; text after
// the last carriage return is no line. The length field is a u16, so only
// whole lines that fit it are kept.
void WriteMtmComment(DecodeContext &ctx, uint32_t header_at) {
  const char *message = ctx.song->message;
  if (message == nullptr) return;
  OutputBuffer &out = ctx.output;
  const uint32_t start = out.length;
  uint32_t written = 0;
  uint32_t line_start = 0;
  for (uint32_t i = 0; message[i] != '\0'; ++i) {
    if (message[i] != '\r') continue;
    const uint32_t n = i - line_start;
    const uint32_t padded = n < kMtmCommentLine ? kMtmCommentLine : n;
    if (padded > kMaxCommentLength - written) break;
    OutputAppend(out, message + line_start, n);
    OutputAppendZeros(out, padded - n);
    written += padded;
    line_start = i + 1;
  }
  PatchRecordU16(out, header_at, kMtmCommentLengthField, static_cast<uint16_t>(out.length - start));
}

}  // namespace

void WriteMtmModule(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  const SongHeader &h = song.header;
  const uint32_t header_at = WriteMtmHeader(ctx);
  for (uint32_t s = 0; s < MtmSamples(h); ++s) WriteMtmSampleHeader(ctx, s);
  WriteMtmOrders(ctx);
  WriteMtmTracks(ctx);
  WriteMtmPatterns(ctx);
  WriteMtmComment(ctx, header_at);
  // MTM has no stereo samples: only channel 0 is written.
  for (uint32_t s = 0; s < MtmSamples(h); ++s) EmitDeclaredSample(ctx, song.samples[s], EMIT_UNSIGNED, 1);
}

}  // namespace unkwz
