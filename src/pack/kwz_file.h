// SPDX-License-Identifier: Zlib
// Assembling a KWZ file from its three pieces.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
// Container header (with the packed size for version 5), the compressed song
// data, then the sample data area unchanged.
std::vector<uint8_t> BuildKwzFile(uint8_t version, const std::vector<uint8_t> &song_data,
                                  const std::vector<uint8_t> &sample_area);

}  // namespace unkwz
