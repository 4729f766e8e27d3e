// SPDX-License-Identifier: Zlib
// The 8-bit decoders write one byte a value, the 16-bit ones 16-bit values.
// Tables that run all four, and compare with encoders' inputs and the
// reference decoders, take every value as 16 bits: a byte b as b x 256.
#pragma once

#include <cstdint>
#include <vector>

#include "samples/codecs.h"

namespace unkwz {

template <void (*Decode8)(ByteView, int8_t *, uint32_t)>
void DecodeWidened(ByteView input, int16_t *out, uint32_t n) {
  std::vector<int8_t> bytes(n);
  Decode8(input, bytes.data(), n);
  for (uint32_t k = 0; k < n; ++k) {
    out[k] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[k]) << 8));
  }
}

inline constexpr auto DecodeDelta8Widened = DecodeWidened<DecodeDelta8>;
inline constexpr auto DecodePredict8Widened = DecodeWidened<DecodePredict8>;

}  // namespace unkwz
