// SPDX-License-Identifier: Zlib
// The module writers. Each appends one complete module file of its format to
// the context's (empty) output buffer, reading only ctx.song and the context.
#pragma once

#include "core/decode_context.h"
#include "core/module_kinds.h"

namespace unkwz {
void WriteItModule(DecodeContext &ctx);
void WriteS3mModule(DecodeContext &ctx);
void WriteModModule(DecodeContext &ctx);
void WriteMtmModule(DecodeContext &ctx);
void WriteXmModule(DecodeContext &ctx);

// The format a song is written in: IT, S3M, MOD, MTM by the first flag set, else XM.
ModuleFormat ChooseModuleFormat(uint32_t song_flags);
// Runs the writer of that format.
void WriteModule(DecodeContext &ctx);

}  // namespace unkwz
