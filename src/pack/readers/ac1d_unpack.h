// SPDX-License-Identifier: Zlib
// MODs packed by the AC1D Packer, an Amiga tool that squeezed the patterns
// of a 4-channel MOD into runs of cells and moved its header around. Players
// unpack such a file into the MOD it came from before they load it; so does
// kwzpack, and reads that MOD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
// Whether the bytes look like an AC1D-packed MOD: the packer's mark at
// offset 2 and plausible finetunes and order entries.
bool IsAc1dPacked(const uint8_t *data, uint32_t size);

// The MOD the file was packed from (names blank: the packer keeps none);
// empty with *error set when the file is damaged.
std::vector<uint8_t> UnpackAc1d(const uint8_t *data, uint32_t size, std::string *error);

}  // namespace unkwz
