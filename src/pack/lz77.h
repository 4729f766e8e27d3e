// SPDX-License-Identifier: Zlib
// The LZ77 coding of KWZ song data, writing side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace unkwz {
// Compresses song data so that UnpackSongData gives it back exactly and
// consumes every byte of the result. Empty input gives the single byte 0.
std::vector<uint8_t> CompressSongData(const uint8_t *data, size_t size);

}  // namespace unkwz
