// SPDX-License-Identifier: Zlib
// The one bit reader of the delta and prediction codecs, and the code reader
// the four decoders share.
//
// Bits are taken from the most significant end of each byte, bytes in
// increasing order. Every bit past the end of the view is 0: the codes carry
// no end mark, so a block cut short must still give its full count of values,
// and no byte past the view may be touched.
//
// The reader keeps up to 64 bits of lookahead. While at least 8 bytes remain
// it can refill with one unaligned 8-byte load; near the end it refills a
// byte at a time, and once the view is used up it reports a full window of
// zero bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/decode_context.h"

namespace unkwz {
struct SampleBitReader {
  const uint8_t *next;  // first byte not yet (fully) counted in `bits`
  const uint8_t *end;   // one past the last byte of the view
  uint64_t bits;        // unread bits, the next one in the top bit
  uint32_t count;       // how many of the top bits of `bits` are unread bits
};

// After any refill at least this many bits are ready, which covers the bits
// a prefix table looks at and the widest suffix (29 bits).
constexpr uint32_t kRefilledBits = 56;
constexpr uint32_t kPrefixTableBits = 9;

inline SampleBitReader StartBitReader(ByteView view) {
  return SampleBitReader{view.data, view.data + view.size, 0, 0};
}

// The bit reader keeps its own bounds instead of going through the input
// view, whose per-byte check the codecs' inner loops cannot afford. The one
// bound is `end`, taken from the view's ByteView: a fast refill loads 8 bytes
// only when this says they exist, and the careful refill reads no byte at or
// past `end`. `next` never passes `end` (a fast refill advances by at most 7).
inline bool HasFastRefill(const SampleBitReader &r) { return r.end - r.next >= 8; }

// Needs 8 readable bytes at `next` and count < 64. The bytes loaded past the
// counted ones land exactly where the next refill puts them again, so they
// do no harm.
inline void RefillFast(SampleBitReader &r) {
  uint64_t raw;
  std::memcpy(&raw, r.next, sizeof raw);
  if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap64(raw);
  r.bits |= raw >> r.count;
  r.next += (63 - r.count) >> 3;
  r.count |= kRefilledBits;
}

// Byte by byte up to the end of the view; past it the window is all zeros.
inline void RefillCareful(SampleBitReader &r) {
  while (r.count <= kRefilledBits) {
    if (r.next == r.end) {
      r.count = 64;  // no byte is left, so every bit below `count` is already 0
      return;
    }
    r.bits |= static_cast<uint64_t>(*r.next++) << (kRefilledBits - r.count);
    r.count += 8;
  }
}

inline void Refill(SampleBitReader &r) {
  if (HasFastRefill(r)) {
    RefillFast(r);
  } else {
    RefillCareful(r);
  }
}

// The top n bits, 1 <= n <= 32 and n <= count.
inline uint32_t PeekBits(const SampleBitReader &r, uint32_t n) {
  return static_cast<uint32_t>(r.bits >> (64 - n));
}

inline void ConsumeBits(SampleBitReader &r, uint32_t n) {
  r.bits <<= n;
  r.count -= n;
}

// The first groups of a prefix decoded at once. A single prefix is groups of
// (digit, continuation), a paired one groups of (two digits, continuation);
// the prefix ends at the first group whose continuation bit is 0. Indexed by
// the next 8 bits (four single groups) or 9 bits (three paired groups), an
// entry gives the bits to consume, the digits read, and whether the prefix
// goes on past the indexed bits. The fields are whole bytes, so the bit
// count is loaded ready for use, without a mask on the path from one code
// to the next.
struct PrefixEntry {
  uint8_t used;    // bits of the indexed groups
  uint8_t digits;  // their digits, most significant first
  uint8_t more;    // 1: the last indexed group's continuation bit is 1
  uint8_t unused;
};

struct PrefixTable {
  PrefixEntry entries[512];
};

constexpr PrefixTable MakePrefixTable(bool paired) {
  PrefixTable table{};
  const uint32_t group_bits = paired ? 3 : 2;
  const uint32_t index_bits = paired ? 9 : 8;
  for (uint32_t index = 0; index < (1u << index_bits); ++index) {
    uint32_t digits = 0;
    uint32_t used = 0;
    bool more = true;
    while (more && used < index_bits) {
      const uint32_t group = (index >> (index_bits - used - group_bits)) & ((1u << group_bits) - 1);
      digits = (digits << (group_bits - 1)) | (group >> 1);
      more = (group & 1) != 0;
      used += group_bits;
    }
    table.entries[index] = PrefixEntry{static_cast<uint8_t>(used), static_cast<uint8_t>(digits),
                                       static_cast<uint8_t>(more ? 1 : 0), 0};
  }
  return table;
}

inline constexpr PrefixTable kSinglePrefix = MakePrefixTable(false);
inline constexpr PrefixTable kPairedPrefix = MakePrefixTable(true);

// The rest of a prefix longer than the table covers: the high bits of a large
// value, or a hostile run of 1 bits. Each group consumes its bits and past
// the end of the view the continuation bit is 0, so the loop ends after at
// most the remaining input bits plus one group. The value wraps modulo 2^32.
inline uint32_t ReadLongPrefix(SampleBitReader &r, uint32_t v, bool paired) {
  const uint32_t group_bits = paired ? 3 : 2;
  uint32_t group;
  do {
    if (r.count < group_bits) Refill(r);
    group = PeekBits(r, group_bits);
    ConsumeBits(r, group_bits);
    v = (v << (group_bits - 1)) | (group >> 1);
  } while (group & 1);
  return v;
}

// Reads one code at width w (1 to 29). The caller guarantees the bits the
// table looks at (kPrefixTableBits); the suffix, and a prefix of more than
// four single (three paired) groups, refill as they need. Inlined whole so
// that the reader stays in registers in the decoders' loops.
//
// In the common case the suffix is read in place behind the prefix and the
// whole code is consumed with one shift, so the path from one code to the
// next is a table load and a shift.
[[gnu::always_inline]] inline uint32_t ReadCode(SampleBitReader &r, uint32_t w, bool paired) {
  const PrefixEntry *table = paired ? kPairedPrefix.entries : kSinglePrefix.entries;
  const PrefixEntry entry = table[PeekBits(r, paired ? kPrefixTableBits : kPrefixTableBits - 1)];
  uint32_t v = entry.digits;
  uint32_t used = entry.used;
  if (entry.more != 0) [[unlikely]] {
    ConsumeBits(r, used);
    v = ReadLongPrefix(r, v, paired);
    used = 0;
  }
  if (r.count < used + w) [[unlikely]] {
    ConsumeBits(r, used);
    used = 0;
    Refill(r);
  }
  v = (v << w) | static_cast<uint32_t>((r.bits << used) >> (64 - w));
  ConsumeBits(r, used + w);
  return v;
}

// The signed difference a code value stands for: odd values are the
// non-negative differences, even ones the negative, so small magnitudes of
// either sign get small codes (0, 1, 2, 3, 4 give -1, 0, -2, 1, -3).
constexpr int32_t CodeDifference(uint32_t v) {
  const int32_t half = static_cast<int32_t>(v) >> 1;
  return (v & 1) ? half : ~half;  // ~half is -half - 1
}

// One less than the bit length of v, at least 1; 1 for values that are
// negative as signed numbers (only malformed streams make those).
constexpr uint32_t CodeLength(uint32_t v) {
  if (static_cast<int32_t>(v) < 0) return 1;
  return static_cast<uint32_t>(std::bit_width(v | 3u)) - 1;
}

// The width follows the code lengths: halfway from the current width to the
// last length. w >= 1 and L >= 1 keep it at 1 or more; L <= 30 keeps it at
// 29 or less.
constexpr uint32_t NextCodeWidth(uint32_t w, uint32_t length) { return (w + length) >> 1; }

}  // namespace unkwz
