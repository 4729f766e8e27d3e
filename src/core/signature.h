// SPDX-License-Identifier: Zlib
// How a KWZ file begins: the one test of its first bytes, for the library
// and the programs alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unkwz {
constexpr uint32_t kKwzMagic = 0x5A574B;  // "KWZ", little-endian in the low three bytes
constexpr uint8_t kKwzMaxVersion = 5;

// True when the file begins with "KWZ", whatever its version byte: a KWZ
// file, though perhaps of a version this decoder does not know.
bool HasKwzMagic(const uint8_t *data, size_t size);

// True when the first four bytes are "KWZ" and a version of at most 5;
// files shorter than four bytes are not KWZ files.
bool IsKwzSignature(const uint8_t *data, uint32_t length);

}  // namespace unkwz
