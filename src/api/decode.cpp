#include "api/decode.h"

#include "container/parser.h"
#include "container/song.h"
#include "container/unpack.h"
#include "writers/writers.h"

Status DecodeKwz(DecodeContext &ctx, const uint8_t *data, uint32_t length, uint32_t flags) {
  UNKWZ_RETURN_IF(!IsKwzSignature(data, length), Status::kNotKwz);
  ctx.input = data;
  ctx.input_length = length;
  ctx.cursor = 0;
  ctx.skip_samples = (flags & 1u) != 0;

  Song *song = nullptr;
  UNKWZ_FORWARD_IF_ERROR(ParseSong(ctx, &song));
  ctx.song = song;
  ctx.output = OutputBuffer{};
  WriteModule(ctx);
  FreeSong(song);
  ctx.song = nullptr;
  if (ctx.output.failed) {
    OutputRelease(ctx.output);
    return Status::kNoMemory;
  }
  return Status::kOk;
}
