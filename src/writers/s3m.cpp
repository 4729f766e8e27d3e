// SPDX-License-Identifier: Zlib
// S3M module ("SCRM") writer. Sample headers, patterns and
// sample data are addressed by paragraph pointers (offset / 16), so each
// starts on a 16-byte boundary; the pointer tables are reserved up front and
// patched as the things they point at are written.
#include <algorithm>
#include "container/song.h"
#include "container/track.h"
#include "writers/common.h"
#include "writers/emit.h"
#include "writers/writers.h"

namespace unkwz {
namespace {

constexpr uint32_t kS3mHeaderSize = 96;
constexpr uint32_t kS3mSampleHeaderSize = 80;
constexpr uint32_t kS3mChannels = 32;  // channel settings, pan table and what-byte channel bits
// Limits of what players load; a hostile song is cut to them.
constexpr uint32_t kS3mMaxOrders = 255;
constexpr uint32_t kS3mMaxSamples = 255;
constexpr uint32_t kS3mMaxPatterns = 255;
constexpr uint32_t kS3mRows = 64;
constexpr uint32_t kParagraph = 16;
// Fields of the sample header patched once the data is placed.
constexpr uint32_t kS3mDataPointerHighField = 0x0D;  // bits 16..23 of the data pointer
constexpr uint32_t kS3mDataPointerLowField = 0x0E;   // u16: bits 0..15 of the data pointer
constexpr uint32_t kS3mLengthField = 0x10;           // u32: length in frames
constexpr uint32_t kMaxParapointer = 0xFFFF;     // u16 header and pattern pointers
constexpr uint32_t kMaxDataPointer = 0xFFFFFF;   // 24-bit sample data pointer
constexpr uint8_t kS3mNoNote = 0xFF;
constexpr uint8_t kS3mNoteCut = 0xFE;
constexpr uint8_t kS3mLastOctave = 9;


uint32_t S3mChannels(const SongHeader &h) { return std::min<uint32_t>(h.num_channels, kS3mChannels); }
uint32_t S3mOrders(const SongHeader &h) { return std::min<uint32_t>(h.num_orders, kS3mMaxOrders); }
uint32_t S3mSamples(const SongHeader &h) { return std::min<uint32_t>(h.num_samples, kS3mMaxSamples); }
uint32_t S3mPatterns(const SongHeader &h) { return std::min<uint32_t>(h.num_patterns, kS3mMaxPatterns); }

// The paragraph at which an item appended at `offset` starts once aligned.
uint32_t ParagraphsTo(uint32_t offset) {
  return static_cast<uint32_t>((uint64_t{offset} + kParagraph - 1) / kParagraph);
}

bool IsRightChannel(const SongHeader &h, uint32_t c) { return h.channel_pan[c] > 0x80; }

void WriteS3mHeader(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  const SongHeader &h = song.header;
  const bool fast_slides = (h.flags & SONG_FLAG_S3M_FAST_SLIDES) != 0;
  FixedRecord<kS3mHeaderSize> r;
  r.Text(0x00, 28, song.name);  // 0x00: song name
  r.U8(0x1C, 0x1A);             // 0x1C: end of the name, for text viewers
  r.U8(0x1D, 16);               // 0x1D: type, 16 = S3M module
  r.U16(0x20, S3mOrders(h));    // 0x20: OrdNum
  r.U16(0x22, S3mSamples(h));   // 0x22: InsNum
  r.U16(0x24, S3mPatterns(h));  // 0x24: PatNum
  uint32_t flags = fast_slides ? 0x40 : 0;
  if (h.flags & SONG_FLAG_AMIGA_LIMITS) flags |= 0x10;
  r.U16(0x26, flags);                          // 0x26: flags
  r.U16(0x28, fast_slides ? 0x1300 : 0x1301);  // 0x28: created with; 3.00 implies fast slides
  r.U16(0x2A, 2);                              // 0x2A: sample format, 2 = unsigned
  r.Bytes(0x2C, 4, "SCRM");                    // 0x2C: magic
  r.U8(0x30, h.global_volume);                 // 0x30: global volume
  r.U8(0x31, h.initial_speed);                 // 0x31: initial speed
  r.U8(0x32, h.initial_tempo);                 // 0x32: initial tempo
  // 0x40: channel settings: left channels L1, L2.. (0, 1..), right channels
  // R1, R2.. (8, 9..) in channel order; 0xFF marks an unused channel.
  bool stereo = false;
  uint32_t left = 0;
  uint32_t right = 0;
  for (uint32_t c = 0; c < kS3mChannels; ++c) r.U8(0x40 + c, 0xFF);
  for (uint32_t c = 0; c < S3mChannels(h); ++c) {
    if (IsRightChannel(h, c)) {
      r.U8(0x40 + c, 8 + right++);
      stereo = true;
    } else {
      r.U8(0x40 + c, left++);
    }
  }
  r.U8(0x33, stereo ? 0xB0 : 0x30);  // 0x33: master volume, bit 7 stereo
  r.U8(0x34, 0);                     // 0x34: click removal
  r.U8(0x35, 0xFC);                  // 0x35: default pan: the pan table is present
  r.AppendTo(ctx.output);
}

// Channel pan table: 0x20 (pan given) with the pan as 0..15.
void WriteS3mPanTable(DecodeContext &ctx) {
  FixedRecord<kS3mChannels> r;
  for (uint32_t c = 0; c < kS3mChannels; ++c) r.U8(c, 0x20 | (ctx.song->header.channel_pan[c] / 17));
  r.AppendTo(ctx.output);
}

void WriteS3mSampleHeader(DecodeContext &ctx, uint32_t s) {
  const SampleRecord &sample = ctx.song->samples[s];
  uint8_t flags = 0;
  if (sample.flags & SMP_FLAG_LOOP) flags |= 0x01;
  if (sample.flags & SMP_FLAG_STEREO) flags |= 0x02;
  if (sample.flags & SMP_FLAG_16BIT) flags |= 0x04;
  FixedRecord<kS3mSampleHeaderSize> r;
  r.U8(0x00, 1);                       // 0x00: type, 1 = sample
  r.Text(0x01, 12, sample.file_name);  // 0x01: file name
  // 0x0D: data pointer, high byte here and low word at 0x0E; patched later
  r.U32(kS3mLengthField, sample.length);          // 0x10: length in frames
  r.U32(0x14, sample.loop_start);                 // 0x14: loop begin
  r.U32(0x18, sample.loop_end);                   // 0x18: loop end
  r.U8(0x1C, sample.volume);                      // 0x1C: volume
  r.U8(0x1E, 0);                                  // 0x1E: pack, 0 = unpacked
  r.U8(0x1F, flags);                              // 0x1F: flags: loop, stereo, 16-bit
  r.U32(0x20, sample.frequency);                  // 0x20: C2 speed
  r.Text(0x30, 28, WrittenSampleName(*ctx.song, s));  // 0x30: sample name
  // 0x4C: magic; players refuse a sample header without it, empty or not
  r.Bytes(0x4C, 4, "SCRS");
  r.AppendTo(ctx.output);
}

// The 24-bit data pointer, in paragraphs, of the sample header that starts
// at `header_start`: its high byte comes first, then the low u16.
void PatchS3mDataPointer(OutputBuffer &out, uint32_t header_start, uint32_t paragraph) {
  PatchRecordU8(out, header_start, kS3mDataPointerHighField, static_cast<uint8_t>(paragraph >> 16));
  PatchRecordU16(out, header_start, kS3mDataPointerLowField, static_cast<uint16_t>(paragraph));
}

uint8_t S3mNoteByte(const TrackCell &cell) {
  if (cell.note == 254 || cell.note == 255) return kS3mNoteCut;
  if (cell.note == 0) return kS3mNoNote;
  const uint32_t n = cell.note - 1;
  // The note byte numbers ten octaves; a note above them is left out rather
  // than written as a wrong note.
  if (n / 12 > kS3mLastOctave) return kS3mNoNote;
  return static_cast<uint8_t>((n / 12) * 16 + n % 12);
}

// Packs one cell at `to`, at most 6 bytes; returns the bytes written.
uint32_t PackS3mCell(uint8_t *to, const TrackCell &cell, uint32_t c) {
  // A parameter without an effect is nothing to a player.
  if (cell.note == 0 && cell.instrument == 0 && cell.volume == 0 && cell.effect == 0) return 0;
  uint8_t what = static_cast<uint8_t>(c);
  if (cell.note != 0 || cell.instrument != 0) what |= 0x20;
  if (cell.volume != 0) what |= 0x40;
  if (cell.effect != 0) what |= 0x80;
  uint32_t n = 0;
  to[n++] = what;
  if (what & 0x20) {
    to[n++] = S3mNoteByte(cell);
    to[n++] = cell.instrument;
  }
  if (what & 0x40) to[n++] = static_cast<uint8_t>(cell.volume - 1);  // the cell holds the volume + 1
  if (what & 0x80) {
    to[n++] = cell.effect;
    to[n++] = cell.param;
  }
  return n;
}

// Every S3M pattern has 64 rows, whatever the song's row count says.
void WriteS3mPattern(DecodeContext &ctx, PatternReader &reader, uint32_t p) {
  OutputBuffer &out = ctx.output;
  const uint32_t channels = S3mChannels(ctx.song->header);
  const ReservedTable length = ReserveField(out, 2);
  PatternReaderInit(reader, *ctx.song, p);
  // A row is packed in place and appended whole.
  uint8_t packed_row[kS3mChannels * 6 + 1];
  for (uint32_t row = 0; row < kS3mRows; ++row) {
    uint32_t row_length = 0;
    for (uint32_t c = 0; c < channels; ++c) row_length += PackS3mCell(packed_row + row_length, PatternReaderCell(reader, row, c), c);
    packed_row[row_length++] = 0;  // end of row
    OutputAppend(out, packed_row, row_length);
  }
  PatchField(out, length, out.length - length.start - 2);
}

void WriteS3mSampleData(DecodeContext &ctx, uint32_t headers_start) {
  const Song &song = *ctx.song;
  OutputBuffer &out = ctx.output;
  for (uint32_t s = 0; s < S3mSamples(song.header); ++s) {
    const SampleRecord &sample = song.samples[s];
    const uint32_t record_start = headers_start + kS3mSampleHeaderSize * s;
    const uint32_t paragraph = ParagraphsTo(out.length);
    if (paragraph > kMaxDataPointer) {
      // Past the 24-bit pointer's reach (256 MiB): the sample is declared
      // empty rather than pointing at other data.
      PatchRecordU32(out, record_start, kS3mLengthField, 0);
      continue;
    }
    OutputAlign(out, kParagraph);
    PatchS3mDataPointer(out, record_start, paragraph);
    EmitDeclaredSample(ctx, sample, EMIT_UNSIGNED, (sample.flags & SMP_FLAG_STEREO) ? 2 : 1);
  }
}

}  // namespace

void WriteS3mModule(DecodeContext &ctx) {
  const Song &song = *ctx.song;
  const SongHeader &h = song.header;
  OutputBuffer &out = ctx.output;
  WriteS3mHeader(ctx);
  OutputAppend(out, song.order_list, S3mOrders(h));
  const ReservedTable sample_pointers = ReserveTable(out, 2, S3mSamples(h));
  const ReservedTable pattern_pointers = ReserveTable(out, 2, S3mPatterns(h));
  WriteS3mPanTable(ctx);

  OutputAlign(out, kParagraph);
  const uint32_t headers_start = out.length;
  for (uint32_t s = 0; s < S3mSamples(h); ++s) {
    PatchEntry(out, sample_pointers, s, out.length / kParagraph);
    WriteS3mSampleHeader(ctx, s);
  }

  PatternReader reader;
  PatternReaderUseCache(reader, *ctx.song);
  for (uint32_t p = 0; p < S3mPatterns(h); ++p) {
    // A pattern past the u16 pointer's reach (1 MiB) keeps pointer 0, which
    // players read as an empty pattern.
    if (ParagraphsTo(out.length) > kMaxParapointer) break;
    OutputAlign(out, kParagraph);
    PatchEntry(out, pattern_pointers, p, out.length / kParagraph);
    WriteS3mPattern(ctx, reader, p);
  }
  if (!PatternReaderRelease(reader)) ctx.output.failed = true;  // as any failed allocation

  WriteS3mSampleData(ctx, headers_start);
}

}  // namespace unkwz
