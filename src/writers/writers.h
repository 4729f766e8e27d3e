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

// What the MOD writer cannot keep of a song's order list and patterns: order
// entries that name a pattern above 127, or lie past an "end" entry or past
// the 128 the table holds ("skip" entries are not counted: the song plays
// the same without them); patterns it holds that the table cannot name.
struct ModLeftOut {
  uint32_t orders;
  uint32_t patterns;
};
struct Song;
ModLeftOut ModOrdersLeftOut(const Song &song);

}  // namespace unkwz
