// The decode pipeline with its context passed explicitly. UNKWZ_Decode runs
// it under the process-wide lock; programs linked with the static library may
// run several at once, each with its own context.
#pragma once

#include <cstdint>

#include "core/decode_context.h"
#include "core/status.h"

namespace unkwz {
struct Song;

// Reads the Song of the file in the context's view (ReadSong) and loads its
// samples (LoadSamples). On return the view covers the whole file again. On
// success *song_out owns the new Song; on failure everything built is
// released, the view is as it was and *song_out is left alone.
Status ParseSong(DecodeContext &ctx, Song **song_out);

// The song of the file in the context's view as the writers get it: parsed,
// samples loaded, tracks compacted. On success *song is owned by the caller
// (FreeSong); on failure nothing is held and *song is left alone.
Status ReadSongForWriting(DecodeContext &ctx, Song **song);

// Decodes a whole KWZ file. On success `ctx.output` holds the module file
// (the caller takes its storage, or releases it with OutputRelease); on any
// failure nothing is held. `ctx` must be zeroed on entry.
Status DecodeKwz(DecodeContext &ctx, const uint8_t *data, uint32_t length, uint32_t flags);

}  // namespace unkwz
