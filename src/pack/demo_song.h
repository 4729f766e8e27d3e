// SPDX-License-Identifier: Zlib
// A short demonstration tune with synthesised samples, in the shape of a song
// of each source format: what the shipped examples, the integration tests,
// the benchmarks and the fuzzing seeds are made from.
#pragma once

#include "container/song.h"
#include "pack/packer.h"
#include "writers/writers.h"

namespace unkwz {
// Several patterns (with different row counts where the format has them),
// instruments where the format has them, looped and 16-bit samples, a stereo
// sample for IT, a message where the format keeps one, and effects from every
// group of commands the format uses. Release with FreeSong.
Song *MakeDemoSong(ModuleFormat format);

// The codecs the examples use for the demo song's samples.
PackOptions DemoPackOptions(ModuleFormat format);

}  // namespace unkwz
