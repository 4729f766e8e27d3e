// SPDX-License-Identifier: Zlib
#include "pack/readers/it_compressed.h"

namespace unkwz {
namespace {
// Bits are taken from the low end of each byte first, within one block.
struct BlockBits {
  ByteView block;
  uint32_t position = 0;  // bit position
  bool ended = false;

  uint32_t Take(uint32_t n) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i, ++position) {
      const uint32_t byte = position >> 3;
      if (byte >= block.size) {
        ended = true;
        return value;
      }
      value |= static_cast<uint32_t>((block.data[byte] >> (position & 7)) & 1) << i;
    }
    return value;
  }
};

struct Width {
  uint32_t full;        // 9 for 8-bit data, 17 for 16-bit data
  uint32_t switch_bits; // 3 or 4: the bits of a new width below 7
  uint32_t limit;       // 8 or 16: the value width
};

// One block: up to `count` values. The code width starts at `full`; a few
// code values in each width announce a new width instead of a value.
uint32_t DecodeBlock(BlockBits &bits, const Width &w, bool it215, uint32_t count, int16_t *out, bool sixteen) {
  uint32_t width = w.full;
  int32_t d1 = 0, d2 = 0;
  uint32_t produced = 0;
  while (produced < count) {
    uint32_t value = bits.Take(width);
    if (bits.ended) break;
    if (width < 7) {
      if (value == 1u << (width - 1)) {
        const uint32_t next = bits.Take(w.switch_bits) + 1;
        width = next < width ? next : next + 1;
        continue;
      }
    } else if (width < w.full) {
      // Just above the largest values the width holds lie the codes of
      // the other widths: 8 of them for 8-bit data, 16 for 16-bit data.
      const uint32_t border = (w.full == 9 ? 0xFFu >> (9 - width) : 0xFFFFu >> (17 - width)) - (w.full - 1) / 2;
      if (value > border && value <= border + (w.full - 1)) {
        const uint32_t next = value - border;
        width = next < width ? next : next + 1;
        continue;
      }
    } else if (width == w.full) {
      if (value & (1u << w.limit)) {
        width = (value + 1) & 0xFF;
        if (width == 0 || width > w.full) break;  // no such width: the block is damaged
        continue;
      }
    } else {
      break;
    }
    // Sign-extend the code to the value width.
    const uint32_t used = width < w.limit ? width : w.limit;
    int32_t delta = static_cast<int32_t>(value & ((1u << used) - 1));
    if (delta & (1 << (used - 1))) delta -= 1 << used;
    const int32_t mask = sixteen ? 0xFFFF : 0xFF;
    d1 = (d1 + delta) & mask;
    d2 = (d2 + d1) & mask;
    const int32_t v = it215 ? d2 : d1;
    out[produced++] = static_cast<int16_t>(static_cast<uint16_t>(sixteen ? v : v << 8));
  }
  return produced;
}
}  // namespace

bool DecompressItSample(InputView &view, bool sixteen_bit, bool it215, uint32_t count, int16_t *out) {
  const Width w = sixteen_bit ? Width{17, 4, 16} : Width{9, 3, 8};
  const uint32_t block_values = sixteen_bit ? 0x4000 : 0x8000;
  uint32_t done = 0;
  while (done < count) {
    if (BytesLeft(view) < 2) break;
    const uint32_t length = ReadU16(view);
    BlockBits bits;
    bits.block = TakeBlock(view, length);
    const uint32_t want = count - done < block_values ? count - done : block_values;
    const uint32_t got = DecodeBlock(bits, w, it215, want, out + done, sixteen_bit);
    done += want;
    if (got < want) {
      for (uint32_t k = done - want + got; k < done; ++k) out[k] = 0;
      if (bits.block.size < length) return false;
    }
  }
  for (uint32_t k = done; k < count; ++k) out[k] = 0;
  return done >= count;
}

}  // namespace unkwz
