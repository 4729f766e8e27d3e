// SPDX-License-Identifier: Zlib
// Writing sample blocks. The code writers mirror the decoders step for step:
// they track the same width and reconstruction state, so every difference
// they choose is the one the decoder will add.
#include "pack/sample_encode.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace unkwz {
namespace {

std::vector<uint8_t> EncodeRawChannel8(const int16_t *values, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t k = 0; k < length; ++k) {
    bytes[k] = static_cast<uint8_t>(static_cast<uint16_t>(values[k]) >> 8);
  }
  return bytes;
}

std::vector<uint8_t> EncodeRawChannel16(const int16_t *values, uint32_t length) {
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(length));
  for (uint32_t k = 0; k < length; ++k) {
    const auto value = static_cast<uint16_t>(values[k]);
    bytes[2 * k] = static_cast<uint8_t>(value);
    bytes[2 * k + 1] = static_cast<uint8_t>(value >> 8);
  }
  return bytes;
}

// Bits go into each byte from the most significant end; the last byte is
// padded with zero bits.
class BitWriter {
 public:
  void Put(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) PutBit((value >> i) & 1);
  }
  std::vector<uint8_t> Finish() { return std::move(bytes_); }

 private:
  void PutBit(uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(bit << (7 - used_));
    used_ = (used_ + 1) & 7;
  }
  std::vector<uint8_t> bytes_;
  uint32_t used_ = 0;  // bits used in the last byte
};

// The decoder's inverse: odd codes are the differences 0, 1, 2, ..., even
// codes -1, -2, -3, ...
uint32_t CodeValueFor(int32_t d) {
  return d >= 0 ? 2 * static_cast<uint32_t>(d) + 1 : 2 * static_cast<uint32_t>(-(d + 1));
}

uint32_t CodeLengthOf(uint32_t v) {
  if (static_cast<int32_t>(v) < 0) return 1;
  return static_cast<uint32_t>(std::bit_width(v | 3u)) - 1;
}

// The low w bits of v go in the suffix; the prefix holds the rest in as few
// digits as possible (binary, or base 4 for the paired form), most
// significant digit first, each followed by a continuation bit that is 1
// while more digits follow.
void PutCode(BitWriter &out, uint32_t v, uint32_t w, bool paired) {
  const uint32_t high = v >> w;
  const uint32_t digit_bits = paired ? 2 : 1;
  const uint32_t high_bits = static_cast<uint32_t>(std::bit_width(high));
  const uint32_t digits = std::max<uint32_t>(1, (high_bits + digit_bits - 1) / digit_bits);
  for (uint32_t i = digits; i-- > 0;) {
    out.Put((high >> (i * digit_bits)) & ((1u << digit_bits) - 1), digit_bits);
    out.Put(i != 0 ? 1 : 0, 1);
  }
  out.Put(v & ((1u << w) - 1), w);
}

// The difference, congruent to `wanted` - `from` modulo 2^bits, of smallest
// magnitude: the decoder keeps only the low `bits` bits of the sum.
int32_t WrappedDifference(int32_t wanted, int32_t from, uint32_t bits) {
  const uint32_t modulus_mask = (1u << bits) - 1;
  const uint32_t raw = static_cast<uint32_t>(wanted - from) & modulus_mask;
  const uint32_t half = 1u << (bits - 1);
  return raw >= half ? static_cast<int32_t>(raw) - static_cast<int32_t>(1u << bits)
                     : static_cast<int32_t>(raw);
}

struct CodeFormat {
  uint32_t bits;           // sample width: 8 or 16
  uint32_t initial_width;  // 4 for 8-bit samples, 8 for 16-bit
  bool paired_prefix;      // the 16-bit codes use it while the width is at most 4
};

constexpr CodeFormat kFormat8{8, 4, false};
constexpr CodeFormat kFormat16{16, 8, true};

int32_t SampleValue(int16_t value, const CodeFormat &format) {
  return format.bits == 8 ? static_cast<int8_t>(static_cast<uint16_t>(value) >> 8) : value;
}

// Runs the decoder's width adaptation over the differences that `next_d`
// picks one value at a time.
template <typename NextDifference>
std::vector<uint8_t> EncodeStream(const int16_t *values, uint32_t n, const CodeFormat &format,
                                  NextDifference next_d) {
  BitWriter out;
  uint32_t w = format.initial_width;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = CodeValueFor(next_d(SampleValue(values[i], format)));
    PutCode(out, v, w, format.paired_prefix && w <= 4);
    w = (w + CodeLengthOf(v)) >> 1;
  }
  return out.Finish();
}

std::vector<uint8_t> EncodeDelta(const int16_t *values, uint32_t n, const CodeFormat &format) {
  int32_t last = 0;  // the low `bits` bits of the decoder's running sum
  return EncodeStream(values, n, format, [&](int32_t x) {
    const int32_t d = WrappedDifference(x, last, format.bits);
    last = x;
    return d;
  });
}

std::vector<uint8_t> EncodePredict(const int16_t *values, uint32_t n, const CodeFormat &format) {
  const int32_t low = -(1 << (format.bits - 1));
  const int32_t high = (1 << (format.bits - 1)) - 1;
  int32_t prediction = 0;
  int32_t previous = 0;
  return EncodeStream(values, n, format, [&](int32_t x) {
    const int32_t d = WrappedDifference(x, prediction, format.bits);
    prediction = std::clamp((d >> 1) - previous + 2 * x, low, high);
    previous = x;
    return d;
  });
}

}  // namespace

std::vector<uint8_t> EncodeRawSample(const int16_t *ch0, const int16_t *ch1, uint32_t length,
                                     bool sixteen_bit) {
  const auto encode = sixteen_bit ? EncodeRawChannel16 : EncodeRawChannel8;
  std::vector<uint8_t> bytes = encode(ch0, length);
  if (ch1 != nullptr) {
    const std::vector<uint8_t> second = encode(ch1, length);
    bytes.insert(bytes.end(), second.begin(), second.end());
  }
  return bytes;
}

std::vector<uint8_t> EncodeDelta8(const int16_t *values, uint32_t n) {
  return EncodeDelta(values, n, kFormat8);
}

std::vector<uint8_t> EncodeDelta16(const int16_t *values, uint32_t n) {
  return EncodeDelta(values, n, kFormat16);
}

std::vector<uint8_t> EncodePredict8(const int16_t *values, uint32_t n) {
  return EncodePredict(values, n, kFormat8);
}

std::vector<uint8_t> EncodePredict16(const int16_t *values, uint32_t n) {
  return EncodePredict(values, n, kFormat16);
}

}  // namespace unkwz
