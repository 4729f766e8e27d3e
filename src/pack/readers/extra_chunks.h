// SPDX-License-Identifier: Zlib
// What the IT and XM readers share: the MIDI macro block and the plugin
// chunks, read back into the song header's macro numbers and plugin slots.
#pragma once

#include "pack/readers/song_draft.h"

namespace unkwz {
constexpr uint32_t kMacroBlockSize = 4896;

// Reads a 4896-byte macro block into the header's sfx_macros and
// fixed_macros; entries the song header cannot hold are reported.
void ReadMacroBlock(ByteView block, SongDraft &draft, ReadReport &report);

// Reads "FXnn" and "CHFX" chunks from the cursor on, as long as they come;
// the cursor stops at the first byte that starts no such chunk.
void ReadPluginChunks(InputView &view, SongDraft &draft, ReadReport &report);

}  // namespace unkwz
