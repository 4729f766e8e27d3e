// SPDX-License-Identifier: Zlib
// Plain reference versions of the four sample decoders: one bit at a time,
// through an 8-bit bit buffer with a sentinel bit, exactly as the code is
// defined, with no lookahead and no fast path. The library's decoders must
// give the same values for every stream.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
namespace reference {

struct BitReader {
  const uint8_t *data;
  uint32_t size;
  uint32_t position = 0;
  uint8_t buffer = 0;  // unread bits of the current byte, then a 1, then 0s

  uint32_t Bit() {
    uint8_t b = buffer;
    buffer = static_cast<uint8_t>(buffer << 1);
    if (buffer == 0) {
      b = position < size ? data[position] : 0;  // past the end every byte is 0
      ++position;
      if (position > size) position = size;
      buffer = static_cast<uint8_t>(b * 2 + 1);
    }
    return b >> 7;
  }
};

inline uint32_t ReadCode(BitReader &r, uint32_t w, bool paired) {
  uint32_t v = 0;
  if (paired && w <= 4) {
    uint32_t more;
    do {
      const uint32_t a = r.Bit();
      const uint32_t b = r.Bit();
      v = 4 * v + 2 * a + b;
      more = r.Bit();
    } while (more);
  } else {
    uint32_t more;
    do {
      v = 2 * v + r.Bit();
      more = r.Bit();
    } while (more);
  }
  for (uint32_t i = 0; i < w; ++i) v = 2 * v + r.Bit();
  return v;
}

inline int32_t Difference(uint32_t v) {
  const int32_t s = static_cast<int32_t>(v);
  return (v % 2 == 1) ? (s >> 1) : -(s >> 1) - 1;
}

inline uint32_t Length(uint32_t v) {
  if (static_cast<int32_t>(v) < 0) return 1;
  uint32_t digits = 0;
  for (uint32_t rest = v; rest != 0; rest >>= 1) ++digits;
  return digits <= 2 ? 1 : digits - 1;
}

inline int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

enum class Codec { kDelta8, kDelta16, kPredict8, kPredict16 };

inline std::vector<int16_t> Decode(Codec codec, const uint8_t *data, uint32_t size, uint32_t n) {
  const bool sixteen = codec == Codec::kDelta16 || codec == Codec::kPredict16;
  const bool predict = codec == Codec::kPredict8 || codec == Codec::kPredict16;
  BitReader r{data, size};
  uint32_t w = sixteen ? 8 : 4;
  uint32_t sum = 0;
  int32_t p = 0;
  int32_t previous = 0;
  std::vector<int16_t> out;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = ReadCode(r, w, sixteen);
    const int32_t d = Difference(v);
    const uint32_t length = Length(v);
    if (!predict) {
      sum += static_cast<uint32_t>(d);
      out.push_back(sixteen ? static_cast<int16_t>(sum & 0xFFFF)
                            : static_cast<int16_t>(static_cast<int8_t>(sum & 0xFF) * 256));
    } else if (sixteen) {
      const int32_t x = static_cast<int16_t>(static_cast<uint32_t>(p + d) & 0xFFFF);
      p = Clamp((d >> 1) - previous + 2 * x, -32768, 32767);
      previous = x;
      out.push_back(static_cast<int16_t>(x));
    } else {
      const int32_t x = static_cast<int8_t>(static_cast<uint32_t>(p + d) & 0xFF);
      p = Clamp((d >> 1) - previous + 2 * x, -128, 127);
      previous = x;
      out.push_back(static_cast<int16_t>(x * 256));
    }
    w = (w + length) >> 1;
    if (w < 1) w = 1;
  }
  return out;
}

}  // namespace reference

}  // namespace unkwz
