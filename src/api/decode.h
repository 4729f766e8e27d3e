// SPDX-License-Identifier: Zlib
// The decode pipeline with its context passed explicitly. UNKWZ_Decode runs
// it under the process-wide lock; programs linked with the static library may
// run several at once, each with its own context.
#pragma once

#include <cstdint>

#include "core/decode_context.h"
#include "core/status.h"

namespace unkwz {
struct Song;

// Reads the Song of the file in the context's view (ParseSongRecords) and
// loads its samples (LoadSamples). On return the view covers the whole file
// again. On success *song_out owns the new Song; on failure everything built
// is released, the view is as it was and *song_out is left alone.
Status ParseSong(DecodeContext &ctx, Song **song_out);

// Decodes a whole KWZ file. On success `ctx.output` holds the module file
// (the caller takes its storage, or releases it with OutputRelease); on any
// failure nothing is held. `ctx` must be zeroed on entry.
Status DecodeKwz(DecodeContext &ctx, const uint8_t *data, uint32_t length, uint32_t flags);

// Looks at a decode on its way. Each step returns false when the decode
// should stop there, successfully, without a module.
struct SongObserver {
  // The records are read; no sample is decoded yet.
  bool (*records_read)(const DecodeContext &ctx, Song &song, void *arg) = nullptr;
  // The samples are loaded and the tracks compacted (CompactTracks): the song
  // is as the writers get it, and the module is not written yet.
  bool (*samples_loaded)(const DecodeContext &ctx, Song &song, void *arg) = nullptr;
  void *arg = nullptr;
};

// DecodeKwz that shows the song to `observer` on the way.
Status DecodeKwzObserved(DecodeContext &ctx, const uint8_t *data, uint32_t length, uint32_t flags,
                         const SongObserver &observer);

}  // namespace unkwz
