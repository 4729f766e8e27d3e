// SPDX-License-Identifier: Zlib
// Packing a song read from a module file: the choice of each sample's codec
// and what the container version asks of the song, then the packer.
#pragma once

#include <cstdint>
#include <vector>

#include "container/song.h"
#include "pack/pack_options.h"
#include "pack/readers/module_reader.h"

namespace unkwz {
// Packs the song (its sample flags and sizes are set on the way). What the
// chosen container version cannot hold is added to the report.
std::vector<uint8_t> PackModuleSong(Song &song, const ModulePackOptions &options, ReadReport &report);

// Makes `song` what a file of that container version gives back of it,
// with exactly the losses PackModuleSong reports for the version: for
// versions below 5, no file names, and IT sample rates (with linear slides)
// the nearest the stored value gives. The verify pass compares with this.
void LimitToContainerVersion(Song &song, uint8_t version);

// The stored frequency value of versions 0 to 4 for an IT song with linear
// slides whose sample rate is `hz`: the value the reader turns back into hz
// or, when none does exactly, the nearest one (*exact false).
uint32_t StoredLinearFrequency(uint32_t hz, bool *exact);

}  // namespace unkwz
