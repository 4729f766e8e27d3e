// SPDX-License-Identifier: Zlib
// Building a Song in memory, for the packer's callers: tests, tools and
// benchmarks describe a song in code and hand it to the packer or a writer.
#pragma once

#include <cstdint>
#include <vector>

#include "container/song.h"

namespace unkwz {
// A zeroed Song with the header given and every table allocated for its
// counts (order list included). Aborts the program when memory runs out:
// this is tooling, not the decoder.
Song *MakeSong(const SongHeader &header);

// A heap copy of `text` owned by a Song, or none for an empty text.
char *CopyText(const char *text);

// Gives track t the event bytes (see track_encode.h).
void SetTrack(Song &song, uint32_t t, const std::vector<uint8_t> &bytes);

// Gives a sample its channel buffers; `length` becomes the channel's size.
// ch1 empty means a mono sample.
void SetSampleChannels(SampleRecord &sample, const std::vector<int16_t> &ch0,
                       const std::vector<int16_t> &ch1 = {});

// Sets one plugin slot (0 to 31) to a copy of `bytes`.
void SetPluginSlot(Song &song, uint32_t slot, const std::vector<uint8_t> &bytes);

// Replaces the channel plugin table with a copy of `bytes` (4 x num_channels).
void SetChannelPlugins(Song &song, const std::vector<uint8_t> &bytes);

// A deep copy of a song, buffers included.
Song *CopySong(const Song &song);

}  // namespace unkwz
