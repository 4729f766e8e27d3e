// SPDX-License-Identifier: Zlib
#include "writers/writers.h"

#include "container/song.h"

namespace unkwz {
// The order of the tests is the priority: with both SONG_FLAG_S3M and SONG_FLAG_MOD set the result
// is kS3m.
ModuleFormat ChooseModuleFormat(uint32_t song_flags) {
  if (song_flags & SONG_FLAG_IT) return ModuleFormat::kIt;
  if (song_flags & SONG_FLAG_S3M) return ModuleFormat::kS3m;
  if (song_flags & SONG_FLAG_MOD) return ModuleFormat::kMod;
  if (song_flags & SONG_FLAG_MTM) return ModuleFormat::kMtm;
  return ModuleFormat::kXm;
}

void WriteModule(DecodeContext &ctx) {
  // Has no default: a ModuleFormat value added without a case here would leave the output
  // untouched, and -Wswitch can point that out only while default is absent.
  switch (ChooseModuleFormat(ctx.song->header.flags)) {
    case ModuleFormat::kIt: WriteItModule(ctx); break;
    case ModuleFormat::kS3m: WriteS3mModule(ctx); break;
    case ModuleFormat::kMod: WriteModModule(ctx); break;
    case ModuleFormat::kMtm: WriteMtmModule(ctx); break;
    case ModuleFormat::kXm: WriteXmModule(ctx); break;
  }
}

}  // namespace unkwz
