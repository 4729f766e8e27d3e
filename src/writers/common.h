// SPDX-License-Identifier: Zlib
// Small pieces the writers share: fixed-layout records filled field by field,
// fixed-width text fields, the MIDI macro block and the plugin chunks.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "core/decode_context.h"
#include "container/song.h"

namespace unkwz {
// A fixed-size header record being filled in before it is appended whole.
// A store outside the record is a fault of the writer that makes it: debug
// builds stop there; release builds drop the store, so that no field can
// spill past the record.
template <size_t N>
struct FixedRecord {
  uint8_t bytes[N] = {};
  static constexpr uint32_t kSize = static_cast<uint32_t>(N);

  void U8(size_t offset, uint32_t v) {
    assert(offset < N && "a store outside the record");
    if (offset < N) bytes[offset] = static_cast<uint8_t>(v);
  }
  void U16(size_t offset, uint32_t v) { U8(offset, v); U8(offset + 1, v >> 8); }
  void U32(size_t offset, uint32_t v) { U16(offset, v); U16(offset + 2, v >> 16); }
  void U16BigEndian(size_t offset, uint32_t v) { U8(offset, v >> 8); U8(offset + 1, v); }
  // Copies at most `width` bytes of `text` (none counts as empty); the rest
  // of the field stays zero, with no terminator when the text fills it.
  void Text(size_t offset, size_t width, const char *text) {
    if (text == nullptr) return;
    for (size_t i = 0; i < width && text[i] != '\0'; ++i) U8(offset + i, static_cast<uint8_t>(text[i]));
  }
  // Copies exactly `width` bytes (a magic, a space-padded name, a table).
  void Bytes(size_t offset, size_t width, const void *source) {
    const auto *from = static_cast<const uint8_t *>(source);
    for (size_t i = 0; i < width; ++i) U8(offset + i, from[i]);
  }
  void AppendTo(OutputBuffer &out) const { OutputAppend(out, bytes, kSize); }
};

// A field or table written before the values it holds are known (a
// parapointer, a packed length, a data pointer): reserved as zero bytes at
// its place in the file and patched once the thing it describes is written.
struct ReservedTable {
  uint32_t start;       // file offset of entry 0
  uint32_t entry_size;  // 2 or 4 bytes
  uint32_t entries;
};

inline ReservedTable ReserveTable(OutputBuffer &out, uint32_t entry_size, uint32_t entries) {
  return ReservedTable{OutputReserve(out, entry_size * entries), entry_size, entries};
}

inline ReservedTable ReserveField(OutputBuffer &out, uint32_t size) { return ReserveTable(out, size, 1); }

// Stores v in entry i; entries outside the table are ignored.
inline void PatchEntry(OutputBuffer &out, const ReservedTable &table, uint32_t i, uint32_t v) {
  if (i >= table.entries) return;
  const uint32_t position = table.start + i * table.entry_size;
  if (table.entry_size == 2) {
    OutputPatchU16(out, position, static_cast<uint16_t>(v));
  } else {
    OutputPatchU32(out, position, v);
  }
}

inline void PatchField(OutputBuffer &out, const ReservedTable &field, uint32_t v) { PatchEntry(out, field, 0, v); }

// Stores v in the field at `field_offset` (a named constant of the format)
// of a record already appended at `record_start`: a data pointer, a length,
// a row count known only once what the record describes is written.
inline void PatchRecordU8(OutputBuffer &out, uint32_t record_start, uint32_t field_offset, uint8_t v) {
  OutputPatchU8(out, record_start + field_offset, v);
}
inline void PatchRecordU16(OutputBuffer &out, uint32_t record_start, uint32_t field_offset, uint16_t v) {
  OutputPatchU16(out, record_start + field_offset, v);
}
inline void PatchRecordU32(OutputBuffer &out, uint32_t record_start, uint32_t field_offset, uint32_t v) {
  OutputPatchU32(out, record_start + field_offset, v);
}

// The name a sample is written with: its own, or else that of the
// instrument of the same number (none when neither has one).
const char *WrittenSampleName(const Song &song, uint32_t sample);

// Length of a text, 0 for none.
uint32_t TextLength(const char *text);

// True when any of the 16 parametered macro numbers is set.
bool HasSfxMacros(const DecodeContext &ctx);

// The 4896-byte MIDI macro configuration, with no tag or length.
void WriteMidiMacroBlock(DecodeContext &ctx);
// The FX00..FX19 plugin chunks and the "CHFX" chunk; nothing unless the song
// carries SONG_FLAG_PLUGINS.
void WritePluginChunks(DecodeContext &ctx);

}  // namespace unkwz
