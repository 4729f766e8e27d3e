#include "container/unpack.h"

#include <cstring>

namespace unkwz {
bool IsKwzSignature(const uint8_t *data, uint32_t length) {
  if (data == nullptr || length < 4) return false;
  const uint32_t v = LoadU32LE(data);
  return v <= 0x05FFFFFFu && (v & 0x00FFFFFFu) == kKwzMagic;
}

uint32_t ContainerHeaderSize(uint8_t version) { return version < 5 ? 8 : 12; }

namespace {
// The packed stream: data bytes and control bytes read strictly in order.
// Running out of bytes is a damaged stream, never a read past the end.
struct PackedStream {
  const uint8_t *data;
  uint32_t size;
  uint32_t position;
  uint32_t bits;  // remaining control bits followed by the sentinel 1 bit
  bool exhausted;

  uint8_t NextByte() {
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
  uint64_t Gamma() {
    constexpr uint64_t kSaturated = uint64_t{1} << 40;
    uint64_t v = 1;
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

// A new-offset match is at least this long; far offsets must pay for their
// longer gamma code with a longer minimum.
uint64_t LengthBonus(uint64_t offset) { return 1 + (offset >= 1280) + (offset >= 32000); }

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
}  // namespace

UnpackResult UnpackSongData(ByteView packed, uint8_t *out, uint32_t unpacked_size) {
  PackedStream stream{packed.data, packed.size, 0, 0, false};
  // The first byte is counted even when there is no song data; a stream
  // without it is cut short.
  const uint8_t first = stream.NextByte();
  if (stream.exhausted) return {Status::kCorrupt, 0};
  if (unpacked_size == 0) return {Status::kOk, stream.position};
  out[0] = first;

  bool damaged = false;
  uint32_t written = 1;
  uint64_t distance = 0;  // 0: no distance read yet (real distances are >= 1)
  while (written < unpacked_size) {
    if (stream.NextBit() == 0) {
      const uint8_t literal = stream.NextByte();
      if (stream.exhausted) {
        damaged = true;
        break;
      }
      out[written++] = literal;
      continue;
    }
    const uint64_t g = stream.Gamma();
    uint64_t bonus = 0;
    if (g == 2) {
      // The previous distance, which must exist.
      if (distance == 0) {
        damaged = true;
        break;
      }
    } else {
      const uint64_t offset = (g - 3) * 256 + stream.NextByte();
      distance = offset + 1;
      bonus = LengthBonus(offset);
    }
    const uint64_t match_length = stream.LengthCode() + bonus;
    // Every byte of the token must have been there, even for a match that
    // is then dropped.
    if (stream.exhausted) {
      damaged = true;
      break;
    }
    // A match that does not fit ends decoding quietly; the rest stays zero.
    // Compared with the room left, so no pointer past the buffer is formed.
    if (match_length > unpacked_size - written) break;
    // The match may not begin before the first byte of the output.
    if (distance > written) {
      damaged = true;
      break;
    }
    const uint32_t length = static_cast<uint32_t>(match_length);
    CopyMatch(out, written, static_cast<uint32_t>(distance), length, unpacked_size - written);
    written += length;
  }
  if (written < unpacked_size) ClearTail(out, written, unpacked_size);
  if (damaged) return {Status::kCorrupt, stream.position};
  return {Status::kOk, stream.position};
}

}  // namespace unkwz
