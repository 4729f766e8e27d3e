// SPDX-License-Identifier: Zlib
#include "api/inspect.h"

#include <cstdint>
#include <cstring>

#include "api/decode.h"
#include "container/song.h"
#include "container/unpack.h"
#include "core/heap.h"
#include "core/input_view.h"
#include "samples/loader.h"
#include "samples/mpeg_audio.h"
#include "writers/writers.h"
#include "unkwz.h"

namespace unkwz {
namespace {
// Sample number (from 1) of the sample `offset` places from `index`, or 0
// when that is outside the table.
int64_t Neighbour(uint32_t index, int64_t offset, uint32_t count) {
  const int64_t target = static_cast<int64_t>(index) + offset;
  return target >= 0 && target < count ? target + 1 : 0;
}

// A copy of a name, which the module writers still need; none when the
// name is "" or there is no memory for it (the name is then not shown).
char *CopyText(const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = 0;
  while (text[length] != '\0') ++length;
  auto *copy = static_cast<char *>(HeapAlloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

// The file from the sample's block to its end, as the loader sees it there.
ByteView FromBlock(const DecodeContext &ctx, const SampleRecord &s) {
  InputView file = MakeInputView(ctx.input.data, ctx.input.length);
  SeekTo(file, s.data_offset);
  return RemainingBytes(file);
}

// The sample's own block, cut to the file, as the MPEG path gets it.
ByteView OwnBlock(const DecodeContext &ctx, const SampleRecord &s) {
  InputView file = MakeInputView(ctx.input.data, ctx.input.length);
  SeekTo(file, s.data_offset);
  return TakeBlock(file, s.compressed_size > 0 ? static_cast<uint32_t>(s.compressed_size) : 0);
}

// With `decode_mpeg`, MPEG samples are probed on `mpeg` (none: it could not
// be made, and they count as undecodable, as a probe out of memory does).
SampleSummary Summarise(const DecodeContext &ctx, const SampleRecord &s, uint32_t index, uint32_t count,
                        bool decode_mpeg, MpegDecoder *mpeg) {
  SampleSummary info{};
  info.name = CopyText(s.name);
  info.length = s.length;
  info.loop_start = s.loop_start;
  info.loop_end = s.loop_end;
  info.loop = (s.flags & SMP_FLAG_LOOP) != 0;
  info.pingpong = info.loop && (s.flags & SMP_FLAG_PINGPONG) != 0;
  info.sustain_start = s.sustain_start;
  info.sustain_end = s.sustain_end;
  info.sustain = (s.flags & SMP_FLAG_SUSTAIN) != 0;
  info.sustain_pingpong = info.sustain && (s.flags & SMP_FLAG_SUSTAIN_PINGPONG) != 0;
  info.bits = (s.flags & SMP_FLAG_16BIT) ? 16 : 8;
  info.channels = (s.flags & SMP_FLAG_STEREO) ? 2 : 1;
  info.storage = ClassifySample(s, FromBlock(ctx, s));
  if (info.storage == SampleStorage::kShared) info.related = Neighbour(index, s.compressed_size, count);
  if (info.storage == SampleStorage::kVorbisSharedHeaders) info.related = Neighbour(index, s.shared_header_source, count);
  if (info.storage == SampleStorage::kMpeg && decode_mpeg) {
    info.mpeg = mpeg != nullptr ? ProbeMpegAudio(*mpeg, OwnBlock(ctx, s), s.length, info.channels)
                                : MpegDecoding::kUndecodable;
  }
  // A compressed size of 0 means the raw size, whatever the codec.
  if (info.storage != SampleStorage::kEmpty && info.storage != SampleStorage::kShared) {
    info.stored_bytes = s.compressed_size > 0 && info.storage != SampleStorage::kRaw
                            ? static_cast<uint64_t>(s.compressed_size)
                            : static_cast<uint64_t>(s.length) * RawBytesPerFrame(s.flags);
  }
  return info;
}

struct Observation {
  KwzInspection *result;
  const InspectOptions *options;
};

bool RecordsRead(const DecodeContext &ctx, Song &song, void *arg) {
  auto &seen = *static_cast<Observation *>(arg);
  KwzInspection &r = *seen.result;
  const SongHeader &h = song.header;
  r.records_read = true;
  r.kwz_version = PeekU8(MakeInputView(ctx.input.data, ctx.input.length), 3);
  r.format = ChooseModuleFormat(h.flags);
  r.channels = h.num_channels;
  r.orders = h.num_orders;
  r.patterns = h.num_patterns;
  r.tracks = h.num_tracks;
  r.instruments = h.num_instruments;
  if (r.format == ModuleFormat::kMod) {
    const ModLeftOut left_out = ModOrdersLeftOut(song);
    r.orders_left_out = left_out.orders;
    r.patterns_left_out = left_out.patterns;
  }
  const InspectOptions &o = *seen.options;
  r.declined = o.accept_format != nullptr && !o.accept_format(r.format, o.accept_arg);
  return !r.declined;
}

// A block that runs past the end of the file: the decode reads zeros there.
// Its size as the sample data area counts it. A fresh view of the file (the
// decode's own may carry an earlier overrun) is moved to the block and over
// it; the view tells whether the bytes are there.
bool BlockEndsEarly(const DecodeContext &ctx, const SampleRecord &s) {
  if (s.length == 0 || s.compressed_size < 0) return false;
  uint64_t size = s.compressed_size != 0 ? static_cast<uint64_t>(s.compressed_size)
                                         : static_cast<uint64_t>(s.length) * RawBytesPerFrame(s.flags);
  InputView file = MakeInputView(ctx.input.data, ctx.input.length);
  SeekTo(file, s.data_offset);
  // A raw block can count more bytes than one skip takes.
  while (size != 0 && !file.overrun) {
    const uint32_t step = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    SkipBytes(file, step);
    size -= step;
  }
  return file.overrun;
}

// Taken once the samples are loaded, with their loop points as the module
// will hold them.
bool SamplesLoaded(const DecodeContext &ctx, Song &song, void *arg) {
  auto &seen = *static_cast<Observation *>(arg);
  KwzInspection &r = *seen.result;
  const SongHeader &h = song.header;
  r.name = CopyText(song.name);
  if (h.num_samples != 0) {
    r.samples = static_cast<SampleSummary *>(HeapAllocZeroed(sizeof(SampleSummary) * h.num_samples));
    if (r.samples != nullptr) r.sample_count = h.num_samples;
  }
  // One libmpg123 handle probes every MPEG sample, as one decodes them.
  MpegDecoder *mpeg = seen.options->decode_mpeg ? NewMpegDecoder(Mpg123()) : nullptr;
  for (uint32_t i = 0; i < r.sample_count; ++i) {
    r.samples[i] = Summarise(ctx, song.samples[i], i, h.num_samples, seen.options->decode_mpeg, mpeg);
    if (BlockEndsEarly(ctx, song.samples[i])) r.truncated = true;
  }
  FreeMpegDecoder(mpeg);
  return seen.options->build_module;
}
}  // namespace

void InspectKwz(const uint8_t *data, uint32_t length, const InspectOptions &options, KwzInspection &result) {
  DecodeContext ctx{};
  ctx.memory_limit = options.memory_limit;
  Observation seen{&result, &options};
  SongObserver observer;
  observer.records_read = RecordsRead;
  observer.samples_loaded = SamplesLoaded;
  observer.arg = &seen;
  const uint32_t flags = (options.skip_samples || !options.build_module ? UNKWZ_SKIP_SAMPLES : 0u) |
                         (options.decode_mpeg ? UNKWZ_DECODE_MPEG : 0u);
  result.status = DecodeKwzObserved(ctx, data, length, flags, observer);
  result.refusal = ctx.refusal;
  result.refused_size = ctx.refused_size;
  result.truncated = result.truncated || ctx.input.overrun;
  result.allocated = ctx.allocated;
  if (result.status == Status::kOk && options.build_module) {
    result.module = ctx.output.data;
    result.module_length = ctx.output.length;
  }
}

void ReleaseInspection(KwzInspection &result) {
  HeapFree(result.name);
  for (uint32_t i = 0; i < result.sample_count; ++i) HeapFree(result.samples[i].name);
  HeapFree(result.samples);
  HeapFree(result.module);
  result = KwzInspection{};
}

uint8_t NewestKwzVersion() { return kKwzMaxVersion; }

}  // namespace unkwz
