// SPDX-License-Identifier: Zlib
#include "container/unpack.h"

#include <bit>
#include <cstring>

#include "core/input_view.h"

namespace unkwz {
uint32_t ContainerHeaderSize(uint8_t version) { return version < 5 ? 8 : 12; }

namespace {
// The packed stream has a reader of its own rather than the input view: the
// inner loop of the unpacker cannot afford a check per byte. Its bounds are
// two, each stated where it is checked: NextByte below reads a byte only
// while position < size, and UnpackFast runs only while kFastSlack bytes are
// left before `size` (more than one token reads), handing the last bytes
// to the careful reader. `data` and `size` come from the view of the packed
// bytes (UnpackSongData's ByteView).
//
// The packed stream: data bytes and control bytes read strictly in order.
// Running out of bytes is a damaged stream, never a read past the end.
struct PackedStream {
  const uint8_t *data;
  uint32_t size;
  uint32_t position;
  uint32_t bits;  // remaining control bits followed by the sentinel 1 bit
  bool exhausted;

  uint8_t NextByte() {
    // The careful reader's bound: no byte at or past `size` is read.
    if (position >= size) {
      exhausted = true;
      return 0;
    }
    return data[position++];
  }

  // A new control byte is fetched only when its first bit is needed, so the
  // writer can place it exactly between the data bytes read around it.
  uint32_t NextBit() {
    const uint32_t shifted = (bits << 1) & 0xFF;
    if (shifted == 0) {
      const uint32_t b = NextByte();
      bits = ((b << 1) + 1) & 0xFF;
      return b >> 7;
    }
    const uint32_t bit = (bits >> 7) & 1;
    bits = shifted;
    return bit;
  }

  // Value bits after an implied leading 1, each followed by a continuation
  // bit. Every bit is read, so the consumed count stays exact, but the value
  // saturates: anything past 2^40 fails the room or distance test just as the
  // exact value would, since both compare with counts below 2^32. Once the
  // stream is dry the bits read as 0, which ends the code, so a hostile run
  // of continuation bits costs one step per bit.
  uint64_t Gamma() { return GammaFrom(1); }

  // The rest of a gamma code whose value so far is v, from a pair boundary.
  uint64_t GammaFrom(uint64_t v) {
    constexpr uint64_t kSaturated = uint64_t{1} << 40;
    do {
      v = 2 * v + NextBit();
      if (v > kSaturated) v = kSaturated;
    } while (NextBit() == 1);
    return v;
  }

  // Two bits name lengths 1 to 3 directly; 0 escapes to a gamma value + 2.
  uint64_t LengthCode() {
    const uint32_t high = NextBit();
    const uint32_t code = 2 * high + NextBit();
    return code != 0 ? code : Gamma() + 2;
  }
};

// Song data is mostly short matches (a repeated event, a run of empty
// records), for which a call to memcpy costs more than the copy. Chunks of
// kChunk bytes give the same bytes as the byte-by-byte copy as long as the
// distance is at least kChunk: each chunk's source then lies wholly in what
// is already written, the chunk before included. The last chunk may write
// up to kChunk - 1 bytes past the match; they are inside the buffer (the
// caller checks the room) and the next bytes decoded overwrite them, or
// ClearTail puts back their zeros when decoding ends first.
constexpr uint32_t kChunk = 8;

void CopyInChunks(uint8_t *to, const uint8_t *from, uint32_t length) {
  for (uint32_t done = 0; done < length; done += kChunk) std::memcpy(to + done, from + done, kChunk);
}

void CopyMatch(uint8_t *out, uint32_t written, uint32_t distance, uint32_t length, uint32_t room) {
  const uint8_t *from = out + (written - distance);
  uint8_t *to = out + written;
  if (distance >= kChunk && length < room && room - length >= kChunk) {
    CopyInChunks(to, from, length);
  } else if (distance >= length) {
    std::memcpy(to, from, length);
  } else {
    // Overlapping: repeats the last `distance` bytes, so byte by byte.
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
  }
}

// The bytes from `written` on are zero in a buffer that stops there, as
// they were on entry; only the chunked copy can have touched them.
void ClearTail(uint8_t *out, uint32_t written, uint32_t size) {
  const uint32_t left = size - written;
  std::memset(out + written, 0, left < kChunk ? left : kChunk);
}

// ---- fast path ------------------------------------------------------------
//
// Far from both ends of the stream and of the output, tokens are decoded
// without the per-byte checks, from the control bits held as a 9-bit value:
// the next bit in bit 8, the rest below it, then the sentinel 1 bit. Its low
// 8 bits are 0 when no control bit is left (the sentinel alone, or nothing
// yet). The careful loop's `bits` is this value shifted right by one.
constexpr uint32_t kControlEmptyMask = 0xFF;
constexpr uint32_t kControlMask = 0x1FF;

// The control bits of a match after its flag bit, when the whole of them lie
// in the current control byte: the gamma code of the distance and a length
// code of two bits that is not the escape. Looked up by the control state;
// `gamma` 0 marks a state where they do not fit, decoded bit by bit instead.
struct MatchBits {
  uint8_t gamma;
  uint8_t length_code;
  uint16_t control;  // the state after them
};

struct MatchTable {
  MatchBits entries[kControlMask + 1];
};

constexpr MatchTable MakeMatchTable() {
  MatchTable table{};
  for (uint32_t state = 0; state <= kControlMask; ++state) {
    uint32_t control = state;
    uint32_t left = 0;  // control bits held: the bits above the sentinel
    if ((control & kControlEmptyMask) != 0) {
      uint32_t probe = control;
      while ((probe & kControlEmptyMask) != 0) {
        probe = (probe << 1) & kControlMask;
        ++left;
      }
    }
    auto take = [&]() {
      const uint32_t bit = (control >> 8) & 1;
      control = (control << 1) & kControlMask;
      --left;
      return bit;
    };
    uint32_t gamma = 1;
    bool fits = true;
    for (;;) {
      if (left < 2) {
        fits = false;
        break;
      }
      gamma = 2 * gamma + take();
      if (take() == 0) break;
    }
    if (!fits || left < 2) continue;
    const uint32_t high = take();
    const uint32_t code = 2 * high + take();
    if (code == 0) continue;
    table.entries[state] = MatchBits{static_cast<uint8_t>(gamma), static_cast<uint8_t>(code),
                                     static_cast<uint16_t>(control)};
  }
  return table;
}

inline constexpr MatchTable kMatchTable = MakeMatchTable();

// The (value, continuation) pairs of a gamma code that start in the current
// control byte: the value bits of the whole pairs in it, whether one of them
// ended the code, and, when the byte ends between the two bits of a pair,
// that pair's value bit (its continuation bit is the first of the next
// control byte).
struct GammaBits {
  uint8_t pairs;     // whole pairs read
  uint8_t value;     // their value bits, most significant first
  uint8_t done;      // 1: the last of them had continuation 0
  uint8_t half;      // 1: one value bit is left at the end of the byte
  uint8_t half_bit;  // that bit
  uint16_t control;  // the state after the pairs when done
};

struct GammaTable {
  GammaBits entries[kControlMask + 1];
};

constexpr GammaTable MakeGammaTable() {
  GammaTable table{};
  for (uint32_t state = 0; state <= kControlMask; ++state) {
    uint32_t control = state;
    GammaBits e{};
    auto left = [&]() {
      uint32_t n = 0;
      for (uint32_t probe = control; (probe & kControlEmptyMask) != 0; probe = (probe << 1) & kControlMask) ++n;
      return n;
    };
    auto take = [&]() {
      const uint32_t bit = (control >> 8) & 1;
      control = (control << 1) & kControlMask;
      return bit;
    };
    while (left() >= 2) {
      const uint32_t value_bit = take();
      e.value = static_cast<uint8_t>((e.value << 1) | value_bit);
      ++e.pairs;
      if (take() == 0) {
        e.done = 1;
        break;
      }
    }
    if (e.done == 0 && left() == 1) {
      e.half = 1;
      e.half_bit = static_cast<uint8_t>(take());
    }
    e.control = static_cast<uint16_t>(control);
    table.entries[state] = e;
  }
  return table;
}

inline constexpr GammaTable kGammaTable = MakeGammaTable();

// Control bytes a gamma code may take in the fast path before the rest of
// it is read with the careful reader, which saturates hostile values.
constexpr uint32_t kFastGammaBytes = 4;

// Room the fast path keeps at both ends: a token there reads at most a
// control byte, eight literal bytes or an offset byte, and writes at most
// eight bytes past the output position before its length is checked.
constexpr uint32_t kFastSlack = 32;

// What decoding has reached; shared by the fast and the careful loop.
struct UnpackState {
  uint32_t written;
  uint64_t distance;  // 0: no distance read yet (real distances are >= 1)
  bool damaged;
  bool stopped;  // a match did not fit: decoding ends quietly, the rest zero
};

// Gamma and two-bit codes in the fast path. Within the slack the reads need
// no check: a token takes at most a control byte, two gamma codes of up to
// kFastGammaBytes + 1 bytes each, an offset byte, a control byte for the
// length bits, or eight literal bytes.
struct FastControl {
  const uint8_t *data;
  uint32_t position;
  uint32_t control;

  void FetchIfEmpty() {
    if ((control & kControlEmptyMask) == 0) control = (static_cast<uint32_t>(data[position++]) << 1) | 1;
  }

  uint32_t Bit() {
    FetchIfEmpty();
    const uint32_t bit = control >> 8;
    control = (control << 1) & kControlMask;
    return bit;
  }

  // 0 (no gamma value is below 2) for a code longer than kFastGammaBytes
  // bytes, which the careful loop decodes instead.
  uint64_t Gamma() {
    uint64_t v = 1;
    for (uint32_t fetched = 0; fetched <= kFastGammaBytes; ++fetched) {
      FetchIfEmpty();
      const GammaBits e = kGammaTable.entries[control];
      v = (v << e.pairs) | e.value;
      if (e.done != 0) {
        control = e.control;
        return v;
      }
      control = 0;  // every control bit of this byte is used
      if (e.half != 0) {
        v = 2 * v + e.half_bit;
        if (Bit() == 0) return v;
      }
    }
    return 0;
  }

  uint64_t LengthCode() {
    const uint32_t high = Bit();
    const uint32_t code = 2 * high + Bit();
    if (code != 0) return code;
    const uint64_t g = Gamma();
    return g == 0 ? 0 : g + 2;
  }
};

// The checks of a decoded match, in the order the format gives them; true
// when it was copied.
bool PlaceMatch(uint8_t *out, uint32_t unpacked_size, uint64_t length, UnpackState &st) {
  if (length > unpacked_size - st.written) {
    st.stopped = true;
    return false;
  }
  // The match may not begin before the first byte of the output.
  if (st.distance > st.written) {
    st.damaged = true;
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(length);
  CopyMatch(out, st.written, static_cast<uint32_t>(st.distance), n, unpacked_size - st.written);
  st.written += n;
  return true;
}

// Decodes tokens while both ends are far. Returns at the slack, at the end
// of decoding, or before a token with a code too long for it, with the
// stream where the careful loop takes over.
void UnpackFast(PackedStream &stream, uint8_t *out, uint32_t unpacked_size, UnpackState &st) {
  if (stream.size < kFastSlack || unpacked_size < kFastSlack) return;
  const uint32_t data_limit = stream.size - kFastSlack;
  const uint32_t out_limit = unpacked_size - kFastSlack;
  FastControl r{stream.data, stream.position, stream.bits << 1};
  // The fast reader's bound: a token starts only with at least kFastSlack
  // bytes left, and no token reads that many, so its reads stay below `size`.
  while (r.position <= data_limit && st.written <= out_limit) {
    const FastControl token_start = r;
    r.FetchIfEmpty();
    // A run of 0 bits is a run of literals: eight bytes are copied, as many
    // kept as the run is long (the rest is overwritten next).
    const uint32_t run = static_cast<uint32_t>(std::countl_zero(r.control)) - 23;
    if (run != 0) {
      std::memcpy(out + st.written, r.data + r.position, 8);
      st.written += run;
      r.position += run;
      r.control = (r.control << run) & kControlMask;
      continue;
    }
    r.control = (r.control << 1) & kControlMask;  // the match flag
    const MatchBits bits = kMatchTable.entries[r.control];
    uint64_t gamma;
    uint64_t length;
    if (bits.gamma != 0) {
      // The common short codes, all in this control byte.
      r.control = bits.control;
      gamma = bits.gamma;
      length = bits.length_code;
      if (gamma != 2) {
        const uint64_t offset = (gamma - 3) * 256 + r.data[r.position++];
        st.distance = offset + 1;
        length += NewMatchLengthBonus(offset);
      }
    } else {
      gamma = r.Gamma();
      if (gamma == 0) {
        r = token_start;
        break;
      }
      if (gamma == 2 && st.distance == 0) {
        st.damaged = true;
        break;
      }
      uint64_t bonus = 0;
      uint64_t offset = 0;
      if (gamma != 2) {
        offset = (gamma - 3) * 256 + r.data[r.position++];
        bonus = NewMatchLengthBonus(offset);
      }
      const uint64_t code = r.LengthCode();
      if (code == 0) {
        r = token_start;
        break;
      }
      if (gamma != 2) st.distance = offset + 1;
      length = code + bonus;
    }
    if (gamma == 2 && st.distance == 0) {
      st.damaged = true;
      break;
    }
    if (!PlaceMatch(out, unpacked_size, length, st)) break;
  }
  stream.position = r.position;
  stream.bits = r.control >> 1;
}

// The reference copy: one byte after the other, so that an overlapping
// match repeats what it has just written, and nothing past the match is
// touched.
void PlaceMatchByteByByte(uint8_t *out, uint32_t unpacked_size, uint64_t length, UnpackState &st) {
  if (length > unpacked_size - st.written) {
    st.stopped = true;
    return;
  }
  if (st.distance > st.written) {
    st.damaged = true;
    return;
  }
  const uint32_t n = static_cast<uint32_t>(length);
  const uint8_t *from = out + (st.written - st.distance);
  uint8_t *to = out + st.written;
  for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
  st.written += n;
}

// One token read with every byte checked, as near the ends of the stream;
// `plain` copies its match as the reference does.
void UnpackCarefulToken(PackedStream &stream, uint8_t *out, uint32_t unpacked_size, UnpackState &st,
                        bool plain) {
  if (stream.NextBit() == 0) {
    const uint8_t literal = stream.NextByte();
    if (stream.exhausted) {
      st.damaged = true;
      return;
    }
    out[st.written++] = literal;
    return;
  }
  const uint64_t g = stream.Gamma();
  uint64_t bonus = 0;
  if (g == 2) {
    // The previous distance, which must exist.
    if (st.distance == 0) {
      st.damaged = true;
      return;
    }
  } else {
    const uint64_t offset = (g - 3) * 256 + stream.NextByte();
    st.distance = offset + 1;
    bonus = NewMatchLengthBonus(offset);
  }
  const uint64_t length = stream.LengthCode() + bonus;
  // Every byte of the token must have been there, even for a match that
  // is then dropped.
  if (stream.exhausted) {
    st.damaged = true;
    return;
  }
  if (plain) {
    PlaceMatchByteByByte(out, unpacked_size, length, st);
  } else {
    PlaceMatch(out, unpacked_size, length, st);
  }
}
}  // namespace

UnpackResult UnpackSongData(ByteView packed, uint8_t *out, uint32_t unpacked_size, UnpackPath path) {
  PackedStream stream{packed.data, packed.size, 0, 0, false};
  // The first byte is counted even when there is no song data; a stream
  // without it is cut short.
  const uint8_t first = stream.NextByte();
  if (stream.exhausted) return {Status::kCorrupt, 0};
  if (unpacked_size == 0) return {Status::kOk, stream.position};
  out[0] = first;

  // The fast loop runs until it nears an end or meets a code too long for
  // it; the careful loop then takes one token, and the fast one goes on.
  UnpackState st{1, 0, false, false};
  const bool careful_only = path == UnpackPath::kCarefulOnly;
  while (st.written < unpacked_size) {
    if (!careful_only) {
      UnpackFast(stream, out, unpacked_size, st);
      if (st.damaged || st.stopped || st.written >= unpacked_size) break;
    }
    UnpackCarefulToken(stream, out, unpacked_size, st, careful_only);
    if (st.damaged || st.stopped) break;
  }
  if (st.written < unpacked_size) ClearTail(out, st.written, unpacked_size);
  if (st.damaged) return {Status::kCorrupt, stream.position};
  return {Status::kOk, stream.position};
}

}  // namespace unkwz
