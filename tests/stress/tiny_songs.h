// SPDX-License-Identifier: Zlib
// The smallest songs that still use every part of a format: one of each
// source format, short enough that every prefix and every song-data byte can
// be swept. Each has a name and a message, two patterns (one of them empty),
// instruments where the format has them, and five samples: delta 8-bit,
// prediction 16-bit, raw 16-bit stereo, one sharing the data of the sample
// before it, and an MPEG block.
#pragma once

#include <vector>

#include "seed_songs.h"

namespace unkwz {
std::vector<SeedFile> TinyFiles();

}  // namespace unkwz
