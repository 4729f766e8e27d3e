// SPDX-License-Identifier: Zlib
// Reads a KWZ file into the song model.
#pragma once

#include <cstdint>

#include "core/decode_context.h"
#include "core/status.h"
#include "container/song.h"

namespace unkwz {
// Checks the container, unpacks the song data and reads the Song, whose
// samples have their data_offset but no data yet (LoadSamples, one layer up,
// reads them). On entry the context's view covers the caller's whole file;
// on return it does again, and *sample_area_offset is where the sample data
// area starts. On success *song_out owns the new Song; on failure everything
// built is released and *song_out is left alone.
Status ParseSongRecords(DecodeContext &ctx, Song **song_out, uint32_t *sample_area_offset);

// Reads the song records from unpacked song data through `data`, a view on
// that data with the cursor at 0. `version` is the container version (file
// names exist from version 5 on) and `sample_area_offset` is H + P, the file
// offset from which the samples' data_offset values are counted. Fills `song`
// (which must be zeroed); on failure the caller releases it with FreeSong.
Status ReadSongData(InputView &data, Song &song, uint8_t version, uint32_t sample_area_offset);

}  // namespace unkwz
