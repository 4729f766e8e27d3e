// Turns every sample's stored block into 16-bit channel buffers.
#pragma once

#include <cstdint>

#include "core/decode_context.h"
#include "core/status.h"
#include "container/song.h"

namespace unkwz {
// Runs once after the song records are read. The context's view covers the
// caller's file, with the cursor at the first byte of the sample data area.
// kNoMemory when a buffer cannot be allocated or would reach 2^31 bytes.
Status LoadSamples(DecodeContext &ctx, Song &song);

}  // namespace unkwz
