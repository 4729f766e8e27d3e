// SPDX-License-Identifier: Zlib
// Writing sample blocks: raw data and the lossless delta and prediction codes.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
// Raw block of a sample: channel 0 then channel 1 (if any), signed bytes
// (the high byte of each value) for 8-bit, little-endian for 16-bit.
std::vector<uint8_t> EncodeRawSample(const int16_t *ch0, const int16_t *ch1, uint32_t length,
                                     bool sixteen_bit);

// Code streams that DecodeDelta8/16 and DecodePredict8/16 turn back into the
// given values (for stereo, pass channel 0 then channel 1 as one array).
// 8-bit encoders take the high byte of each value.
std::vector<uint8_t> EncodeDelta8(const int16_t *values, uint32_t n);
std::vector<uint8_t> EncodeDelta16(const int16_t *values, uint32_t n);
std::vector<uint8_t> EncodePredict8(const int16_t *values, uint32_t n);
std::vector<uint8_t> EncodePredict16(const int16_t *values, uint32_t n);

}  // namespace unkwz
