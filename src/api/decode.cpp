// SPDX-License-Identifier: Zlib
#include "api/decode.h"

#include "unkwz.h"

#include "container/parser.h"
#include "container/song.h"
#include "container/track.h"
#include "container/unpack.h"
#include "samples/loader.h"
#include "writers/writers.h"

namespace unkwz {
namespace {
// A failed module tells why when a size was refused rather than memory
// lacking: the module would reach 2^32 bytes, or pass the memory limit.
void RecordOutputRefusal(DecodeContext &ctx) {
  if (ctx.output.refused > UINT32_MAX) {
    ctx.refusal = Refusal::kOutputTooLarge;
    ctx.refused_size = ctx.output.refused;
  } else if (ctx.output.refused != 0) {
    ctx.refusal = Refusal::kOverLimit;
    ctx.refused_size = ctx.allocated + ctx.output.refused;
  }
}

Status WriteSong(DecodeContext &ctx, Song *song) {
  ctx.song = song;
  ctx.output = OutputBuffer{};
  // The module counts against what the samples left of the limit.
  if (ctx.memory_limit != 0) ctx.output.limit = ctx.memory_limit > ctx.allocated ? ctx.memory_limit - ctx.allocated : 1;
  WriteModule(ctx);
  ctx.song = nullptr;
  if (ctx.output.failed) {
    RecordOutputRefusal(ctx);
    OutputRelease(ctx.output);
    return Status::kNoMemory;
  }
  ctx.allocated += ctx.output.capacity;
  return Status::kOk;
}
}  // namespace

Status ParseSong(DecodeContext &ctx, Song **song_out) {
  const InputView entry = ctx.input;
  Song *song = nullptr;
  uint32_t sample_area_offset = 0;
  UNKWZ_FORWARD_IF_ERROR(ParseSongRecords(ctx, &song, &sample_area_offset));
  SeekTo(ctx.input, sample_area_offset);
  const Status status = LoadSamples(ctx, *song);
  if (status != Status::kOk) {
    FreeSong(song);
    ctx.input = entry;
    return status;
  }
  *song_out = song;
  return Status::kOk;
}

Status DecodeKwz(DecodeContext &ctx, const uint8_t *data, uint32_t length, uint32_t flags) {
  return DecodeKwzObserved(ctx, data, length, flags, SongObserver{});
}

Status DecodeKwzObserved(DecodeContext &ctx, const uint8_t *data, uint32_t length, uint32_t flags,
                         const SongObserver &observer) {
  // The container header's own check (ParseSongRecords) tells a file that
  // is not KWZ.
  ctx.input = MakeInputView(data, length);
  ctx.skip_samples = (flags & UNKWZ_SKIP_SAMPLES) != 0;
  ctx.decode_mpeg = (flags & UNKWZ_DECODE_MPEG) != 0;

  Song *song = nullptr;
  uint32_t sample_area_offset = 0;
  UNKWZ_FORWARD_IF_ERROR(ParseSongRecords(ctx, &song, &sample_area_offset));
  bool go_on = observer.records_read == nullptr || observer.records_read(ctx, *song, observer.arg);
  Status status = Status::kOk;
  if (go_on) {
    SeekTo(ctx.input, sample_area_offset);
    status = LoadSamples(ctx, *song);
  }
  if (go_on && status == Status::kOk) {
    // Tracks are read as stored; the writers look up every cell of every
    // pattern channel, so events that give no cell are dropped first.
    CompactTracks(*song);
    if (observer.samples_loaded != nullptr) go_on = observer.samples_loaded(ctx, *song, observer.arg);
  }
  if (go_on && status == Status::kOk) status = WriteSong(ctx, song);
  FreeSong(song);
  return status;
}

}  // namespace unkwz
