// The decode pipeline with its context passed explicitly. UNKWZ_Decode runs
// it under the process-wide lock; programs linked with the static library may
// run several at once, each with its own context.
#pragma once

#include <cstdint>

#include "core/decode_context.h"
#include "core/status.h"

namespace unkwz {
// Decodes a whole KWZ file. On success `ctx.output` holds the module file
// (the caller takes its storage, or releases it with OutputRelease); on any
// failure nothing is held. `ctx` must be zeroed on entry.
Status DecodeKwz(DecodeContext &ctx, const uint8_t *data, uint32_t length, uint32_t flags);

}  // namespace unkwz
