// SPDX-License-Identifier: Zlib
// The one bounds-checked reader of outside bytes: a view (data, length,
// cursor) whose reads past the end give zero bytes, leave the cursor at the
// end and set the sticky `overrun` flag. Nothing else indexes input.
//
// A view never owns its bytes. Sub-views are clamped to what their parent
// has, so the song data, a track, a sample block or a module's header are
// each a view of their own and no caller compares offsets with lengths.
#pragma once

#include <cstdint>

namespace unkwz {

// A span of bytes that really exist: nobody may read past `size`.
struct ByteView {
  const uint8_t *data;
  uint32_t size;
};

struct InputView {
  const uint8_t *data;  // the bytes being read; not owned
  uint32_t length;      // bytes in the view
  uint32_t cursor;      // offset of the next byte to read, at most `length`
  bool overrun;         // some read ran past the end (sticky)
};

// Inline: every pattern channel's track cursor starts with one.
inline InputView MakeInputView(const uint8_t *data, uint32_t length) {
  return InputView{data, data != nullptr ? length : 0, 0, false};
}
inline InputView MakeInputView(ByteView bytes) { return MakeInputView(bytes.data, bytes.size); }

inline uint32_t BytesLeft(const InputView &view) { return view.length - view.cursor; }
inline bool AtEnd(const InputView &view) { return view.cursor >= view.length; }
// Whether n more bytes follow the cursor.
inline bool HasBytes(const InputView &view, uint32_t n) { return n <= BytesLeft(view); }

// Copies n bytes; missing ones are zeros. False when the view ran out.
bool ReadBytes(InputView &view, void *destination, uint32_t n);
// The one-byte read and the block reads are inline: the track reader takes
// one per event of every pattern channel.
inline uint8_t ReadU8(InputView &view) {
  if (view.cursor < view.length) return view.data[view.cursor++];
  view.overrun = true;
  return 0;
}
// Multi-byte values: little-endian unless the name says BE, assembled from
// bytes so that every host reads the same numbers.
uint16_t ReadU16(InputView &view);
uint32_t ReadU32(InputView &view);
uint16_t ReadU16BE(InputView &view);
uint32_t ReadU32BE(InputView &view);
// Moves the cursor by n bytes, or to the end (with overrun) when fewer are left.
void SkipBytes(InputView &view, uint32_t n);
// Puts the cursor at `position`, or at the end (with overrun) past it.
void SeekTo(InputView &view, uint32_t position);
// The next n bytes as a view of their own, clamped like TakeBlock. The
// parent's overrun flag records the clamp; the sub-view starts clean.
InputView TakeView(InputView &view, uint32_t n);
// The bytes from the cursor to the end; the cursor does not move.
inline ByteView RemainingBytes(const InputView &view) {
  return ByteView{view.data + view.cursor, BytesLeft(view)};
}
// Reads without moving the cursor: the byte at cursor + offset, 0 past the end.
inline uint8_t PeekU8(const InputView &view, uint32_t offset) {
  return offset < BytesLeft(view) ? view.data[view.cursor + offset] : 0;
}
// The next n bytes, or as many as there are, without moving the cursor or
// touching the overrun flag.
inline ByteView PeekBlock(const InputView &view, uint32_t n) {
  const uint32_t available = BytesLeft(view);
  return ByteView{view.data + view.cursor, n < available ? n : available};
}
// The next n bytes (fewer, with overrun, when the view ends first); the
// cursor passes them.
inline ByteView TakeBlock(InputView &view, uint32_t n) {
  const ByteView block = PeekBlock(view, n);
  if (block.size < n) view.overrun = true;
  view.cursor += block.size;
  return block;
}

// Little-endian loads and stores of memory the caller has checked, for the
// few places that work on plain byte arrays (packed output, test fixtures).
inline uint16_t LoadU16LE(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32LE(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16LE(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32LE(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace unkwz
