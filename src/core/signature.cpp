// SPDX-License-Identifier: Zlib
#include "core/signature.h"

#include "core/input_view.h"

namespace unkwz {
// Both tests read little-endian values through a view and accept them only when it has not
// overrun, so a file that is too short fails.
bool HasKwzMagic(const uint8_t *data, size_t size) {
  // Capped at 3 before narrowing, so a size of 2^32 or more cannot wrap to a small one.
  InputView file = MakeInputView(data, size < 3 ? static_cast<uint32_t>(size) : 3u);
  const uint32_t low = ReadU16(file);
  const uint32_t magic = low | static_cast<uint32_t>(ReadU8(file)) << 16;
  return !file.overrun && magic == kKwzMagic;
}

bool IsKwzSignature(const uint8_t *data, uint32_t length) {
  InputView file = MakeInputView(data, length);
  const uint32_t v = ReadU32(file);
  return !file.overrun && (v & 0x00FFFFFFu) == kKwzMagic && (v >> 24) <= kKwzMaxVersion;
}

}  // namespace unkwz
