// SPDX-License-Identifier: Zlib
// A module read by kwzpack's reader, packed, rebuilt by the library and
// compared with the original as libxmp loads both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
// What libxmp sees differently in the rebuilt module, one line per
// difference, leaving out the tracker name libxmp reports; "" when the two
// are the same song. A module that does not read, or a KWZ file that does
// not decode, is a difference too.
std::string RepackedSongDifferences(const std::vector<uint8_t> &module);

}  // namespace unkwz
