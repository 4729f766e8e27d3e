// SPDX-License-Identifier: Zlib
#include "core/input_view.h"

#include <cstring>

namespace unkwz {

// Moves a cursor through a bounded byte view, with the fixed-width reads built on ReadBytes. A
// request past the end parks the cursor at the end and sets `overrun`, which nothing here clears,
// so callers can check once after several reads.
bool ReadBytes(InputView &view, void *destination, uint32_t n) {
  const uint32_t available = BytesLeft(view);
  if (n <= available) {
    if (n != 0) std::memcpy(destination, view.data + view.cursor, n);
    view.cursor += n;
    return true;
  }
  // Zeros go first, then the bytes that exist: with 0x12 0x34 left, ReadU32BE yields 0x12340000.
  std::memset(destination, 0, n);
  if (available != 0) std::memcpy(destination, view.data + view.cursor, available);
  view.cursor = view.length;
  view.overrun = true;
  return false;
}

uint16_t ReadU16(InputView &view) {
  uint8_t bytes[2];
  ReadBytes(view, bytes, 2);
  return LoadU16LE(bytes);
}

uint32_t ReadU32(InputView &view) {
  uint8_t bytes[4];
  ReadBytes(view, bytes, 4);
  return LoadU32LE(bytes);
}

uint16_t ReadU16BE(InputView &view) {
  uint8_t bytes[2];
  ReadBytes(view, bytes, 2);
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

uint32_t ReadU32BE(InputView &view) {
  uint8_t bytes[4];
  ReadBytes(view, bytes, 4);
  // Widened before shifting, since a byte of 0x80 or more shifted by 24 would overflow int.
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

void SkipBytes(InputView &view, uint32_t n) {
  if (n <= BytesLeft(view)) {
    view.cursor += n;
  } else {
    view.cursor = view.length;
    view.overrun = true;
  }
}

void SeekTo(InputView &view, uint32_t position) {
  // Seeking exactly to the end is valid and sets no overrun.
  if (position <= view.length) {
    view.cursor = position;
  } else {
    view.cursor = view.length;
    view.overrun = true;
  }
}

InputView TakeView(InputView &view, uint32_t n) { return MakeInputView(TakeBlock(view, n)); }

}  // namespace unkwz
