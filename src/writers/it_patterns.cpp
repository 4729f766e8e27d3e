// SPDX-License-Identifier: Zlib
// IT writer: packed patterns. Each channel remembers the mask, instrument and
// volume it last wrote in the pattern, so that a repeat costs a mask bit
// instead of a byte.
#include "container/song.h"
#include "container/track.h"
#include "writers/it.h"

namespace unkwz {
namespace {
constexpr uint8_t kMaskNote = 0x01;
constexpr uint8_t kMaskInstrument = 0x02;
constexpr uint8_t kMaskVolume = 0x04;
constexpr uint8_t kMaskEffect = 0x08;
constexpr uint8_t kMaskSameInstrument = 0x20;
constexpr uint8_t kMaskSameVolume = 0x40;
constexpr uint8_t kChannelHasMask = 0x80;

constexpr uint32_t kMaxPackedLength = 0xFFFF;  // the packed length field is 16 bits

// A row holds one cell per channel and its end byte; nothing more fits.
void Put(ItPackedRow &row, uint8_t v) {
  if (row.length < sizeof row.bytes) row.bytes[row.length++] = v;
}

uint8_t CellMask(const TrackCell &cell, uint8_t last_instrument, uint8_t last_volume) {
  uint8_t mask = 0;
  if (cell.note != 0) mask |= kMaskNote;
  if (cell.instrument != 0) mask |= cell.instrument == last_instrument ? kMaskSameInstrument : kMaskInstrument;
  if (cell.volume != 0) mask |= cell.volume == last_volume ? kMaskSameVolume : kMaskVolume;
  if (cell.effect != 0) mask |= kMaskEffect;
  return mask;
}
}  // namespace

void PackItCell(ItPackedRow &row, ItChannelMemories &memory, uint32_t c, const TrackCell &cell) {
  // A parameter without an effect is not worth a byte: IT would ignore it.
  if (c >= kItChannels) return;
  if (cell.note == 0 && cell.instrument == 0 && cell.volume == 0 && cell.effect == 0) return;
  const uint8_t mask = CellMask(cell, memory.instrument[c], memory.volume[c]);
  const uint8_t channel_byte = static_cast<uint8_t>(c + 1);
  if (mask != memory.mask[c]) {
    Put(row, channel_byte | kChannelHasMask);
    Put(row, mask);
    memory.mask[c] = mask;
  } else {
    Put(row, channel_byte);
  }
  // The cell counts notes from 1; IT from 0, except its two special notes.
  if (mask & kMaskNote) Put(row, cell.note <= 253 ? cell.note - 1 : cell.note);
  if (mask & kMaskInstrument) {
    Put(row, cell.instrument);
    memory.instrument[c] = cell.instrument;
  }
  if (mask & kMaskVolume) {
    Put(row, cell.volume - 1);
    memory.volume[c] = cell.volume;
  }
  if (mask & kMaskEffect) {
    Put(row, cell.effect);
    Put(row, cell.param);
  }
}

namespace {
void WriteItPattern(DecodeContext &ctx, const ItLayout &layout, PatternReader &reader, uint32_t p) {
  const Song &song = *ctx.song;
  OutputBuffer &out = ctx.output;
  ItChannelMemories memory{};
  PatchEntry(out, layout.pattern_pointers, p, out.length);
  const ReservedTable packed_length = ReserveField(out, 2);
  const uint32_t rows = song.pattern_rows[p];
  OutputPutU16(out, static_cast<uint16_t>(rows));
  OutputPutU32(out, 0);  // reserved

  PatternReaderInit(reader, song, p);
  ItPackedRow row;
  uint32_t packed = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    row.length = 0;
    for (uint32_t c = 0; c < layout.channels; ++c) PackItCell(row, memory, c, PatternReaderCell(reader, r, c));
    Put(row, 0);
    // Past the 16-bit packed length the rest of the pattern is left empty,
    // one end-of-row byte a row, so that its row count and timing stay and
    // the length field stays true. Room for those bytes is kept free.
    const uint32_t rows_after = rows - r - 1;
    if (packed + row.length + rows_after > kMaxPackedLength) {
      OutputAppendZeros(out, rows - r);
      packed += rows - r;
      break;
    }
    OutputAppend(out, row.bytes, row.length);
    packed += row.length;
  }
  PatchField(out, packed_length, packed);
}
}  // namespace

void WriteItPatterns(DecodeContext &ctx, const ItLayout &layout) {
  // One reader, reused: it holds a cursor for every channel of the song.
  PatternReader reader;
  PatternReaderUseCache(reader, *ctx.song);
  for (uint32_t p = 0; p < layout.pattern_pointers.entries; ++p) WriteItPattern(ctx, layout, reader, p);
  if (!PatternReaderRelease(reader)) ctx.output.failed = true;  // as any failed allocation
}

}  // namespace unkwz
