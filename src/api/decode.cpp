#include "api/decode.h"

#include "container/parser.h"
#include "container/song.h"
#include "container/track.h"
#include "container/unpack.h"
#include "writers/writers.h"

namespace unkwz {
Status DecodeKwz(DecodeContext &ctx, const uint8_t *data, uint32_t length, uint32_t flags) {
  UNKWZ_RETURN_IF(!IsKwzSignature(data, length), Status::kNotKwz);
  ctx.input = MakeInputView(data, length);
  ctx.skip_samples = (flags & 1u) != 0;

  Song *song = nullptr;
  UNKWZ_FORWARD_IF_ERROR(ParseSong(ctx, &song));
  // Tracks are read as stored; the writers look up every cell of every
  // pattern channel, so events that give no cell are dropped first.
  for (uint32_t t = 0; song->track_data != nullptr && t < song->header.num_tracks; ++t) {
    TrackData &track = song->track_data[t];
    if (track.data != nullptr) track.length = DropEventsWithoutRows(track.data, track.length);
  }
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
