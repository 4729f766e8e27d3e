// SPDX-License-Identifier: Zlib
// Turns every sample's stored block into 16-bit channel buffers.
#pragma once

#include <cstdint>

#include "core/decode_context.h"
#include "core/module_kinds.h"
#include "core/status.h"
#include "container/song.h"

namespace unkwz {
// The one decision the loader and the tools share. `from_block` holds the
// file from the sample's stored block to its end: a lossy block is Vorbis
// only when it begins with the four bytes "OggS".
SampleStorage ClassifySample(const SampleRecord &sample, ByteView from_block);

// Runs once after the song records are read. The context's view covers the
// caller's file, with the cursor at the first byte of the sample data area.
// kNoMemory when a buffer cannot be allocated or would reach 2^31 bytes.
// Fails (kNoMemory, refusal kTooMuchWork) when the Vorbis headers ask for
// more work than the file's size allows. MPEG samples are decoded with the process's libmpg123
// when the context asks for it (UNKWZ_DECODE_MPEG).
Status LoadSamples(DecodeContext &ctx, Song &song);

// The same with MPEG samples decoded through `mpeg_library` (none: they stay
// silent), whatever the context asks.
struct Mpg123Library;
Status LoadSamplesWith(DecodeContext &ctx, Song &song, const Mpg123Library *mpeg_library);

// The header pages that Vorbis sample `index` (flagged LOSSY | PREDICTION)
// shares with another: shared_header_length bytes at the source sample's
// data_offset in `file`, cut to those that lie within it. Other samples, and
// a source outside the sample table, give none: nothing outside the table is
// looked at, and the sample's own block then lacks headers and decodes to
// silence. The cursor of `file` plays no part.
ByteView SharedHeaderBytes(const InputView &file, const Song &song, uint32_t index);

}  // namespace unkwz
