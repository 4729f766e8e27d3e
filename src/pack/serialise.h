// SPDX-License-Identifier: Zlib
// Writing a Song as unpacked KWZ song data: the exact inverse of the reader.
#pragma once

#include <cstdint>
#include <vector>

#include "container/song.h"

namespace unkwz {
// Every stored field of the song, in song-data order. File names are written
// for version 5 only. Sample frequencies are written as the Song holds them
// (for IT songs with linear slides in versions 0 to 4 the reader converts the
// stored value). The shared-header source is written for samples whose flags
// carry SMP_FLAGS_SHARED_VORBIS; data_offset and buffers are not stored.
std::vector<uint8_t> SerialiseSongData(const Song &song, uint8_t version);

}  // namespace unkwz
