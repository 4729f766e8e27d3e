#include "container/unpack.h"

#include <cstring>

bool IsKwzSignature(const uint8_t *data, uint32_t length) {
  if (data == nullptr || length < 4) return false;
  const uint32_t v = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                     (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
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
  // saturates: anything past 2^40 fails the room or distance test as the
  // exact value would. Once the stream is dry the bits read as 0 and end it.
  uint64_t Gamma() {
    constexpr uint64_t kSaturated = uint64_t{1} << 40;
    uint64_t v = 1;
    do {
      v = 2 * v + NextBit();
      if (v > kSaturated) v = kSaturated;
    } while (NextBit() == 1);
    return v;
  }
};
}  // namespace

UnpackResult UnpackSongData(ByteView packed, uint8_t *out, uint32_t unpacked_size) {
  PackedStream stream{packed.data, packed.size, 0, 0, false};
  const uint8_t first = stream.NextByte();
  if (stream.exhausted) return {Status::kCorrupt, 0};
  if (unpacked_size == 0) return {Status::kOk, stream.position};
  out[0] = first;

  uint32_t written = 1;
  uint64_t distance = 0;  // 0: no distance read yet
  while (written < unpacked_size) {
    if (stream.NextBit() == 0) {
      const uint8_t literal = stream.NextByte();
      if (stream.exhausted) return {Status::kCorrupt, stream.position};
      out[written++] = literal;
      continue;
    }
    const uint64_t g = stream.Gamma();
    uint64_t bonus = 0;
    if (g == 2) {
      if (distance == 0) return {Status::kCorrupt, stream.position};
    } else {
      const uint64_t offset = (g - 3) * 256 + stream.NextByte();
      distance = offset + 1;
      bonus = 1 + (offset >= 1280) + (offset >= 32000);
    }
    const uint32_t c = stream.NextBit() * 2;
    const uint32_t code = c + stream.NextBit();
    const uint64_t n = code != 0 ? code : stream.Gamma() + 2;
    if (stream.exhausted) return {Status::kCorrupt, stream.position};

    const uint64_t match_length = n + bonus;
    // A match that does not fit ends decoding quietly; the rest stays zero.
    if (match_length > unpacked_size - written) break;
    if (distance > written) return {Status::kCorrupt, stream.position};
    const uint32_t length = static_cast<uint32_t>(match_length);
    const uint8_t *from = out + (written - static_cast<uint32_t>(distance));
    uint8_t *to = out + written;
    if (distance >= length) {
      std::memcpy(to, from, length);
    } else {
      // Overlapping: repeats the last `distance` bytes, so byte by byte.
      for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    }
    written += length;
  }
  return {Status::kOk, stream.position};
}
