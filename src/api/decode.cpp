#include "api/decode.h"

#include "container/parser.h"
#include "container/song.h"
#include "container/track.h"
#include "container/unpack.h"
#include "samples/loader.h"
#include "writers/writers.h"

namespace unkwz {
Status ParseSong(DecodeContext &ctx, Song **song_out) {
  const InputView entry = ctx.input;
  Song *song = nullptr;
  UNKWZ_FORWARD_IF_ERROR(ReadSong(ctx.input, &song));
  const Status status = LoadSamples(ctx, *song);
  if (status != Status::kOk) {
    FreeSong(song);
    ctx.input = entry;
    return status;
  }
  *song_out = song;
  return Status::kOk;
}

Status ReadSongForWriting(DecodeContext &ctx, Song **song) {
  UNKWZ_FORWARD_IF_ERROR(ParseSong(ctx, song));
  // The writers look up every cell of every pattern channel, so events that
  // give no cell are dropped first.
  CompactTracks(**song);
  return Status::kOk;
}

Status DecodeKwz(DecodeContext &ctx, const uint8_t *data, uint32_t length, uint32_t flags) {
  UNKWZ_RETURN_IF(!IsKwzSignature(data, length), Status::kNotKwz);
  ctx.input = MakeInputView(data, length);
  ctx.skip_samples = (flags & 1u) != 0;

  Song *song = nullptr;
  UNKWZ_FORWARD_IF_ERROR(ReadSongForWriting(ctx, &song));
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

}  // namespace unkwz
