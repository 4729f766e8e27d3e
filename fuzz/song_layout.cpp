// SPDX-License-Identifier: Zlib
#include "song_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "container/song.h"
#include "container/unpack.h"
#include "writers/writers.h"

namespace unkwz {
namespace {
// Reads a little-endian value, so the bytes 78 56 34 12 give 0x12345678. There is no bounds check:
// callers compare the size with the header size first.
uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Buffers from calloc must go back through free, which the default deleter of unique_ptr would not
// do.
struct FreeDeleter {
  void operator()(uint8_t *p) const { std::free(p); }
};
using ZeroedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// calloc leaves untouched pages unmapped, as the decoder's own buffer does.
ZeroedBuffer Unpack(const uint8_t *file, size_t size, uint32_t unpacked_size, UnpackResult *result) {
  // Callers have already checked that the file holds the whole header, so size - h below cannot
  // wrap.
  const uint32_t h = ContainerHeaderSize(file[3]);
  // calloc may return null for zero bytes, which would look like a failed allocation, so an empty
  // song still asks for one byte.
  ZeroedBuffer out(static_cast<uint8_t *>(std::calloc(unpacked_size == 0 ? 1 : unpacked_size, 1)));
  if (!out) return nullptr;
  const ByteView packed{file + h, static_cast<uint32_t>(size - h)};
  *result = UnpackSongData(packed, out.get(), unpacked_size);
  // Null stands for a failed allocation as well as for data that does not unpack; callers treat
  // both alike.
  if (result->status != Status::kOk) return nullptr;
  return out;
}

// Reads like the decode context: zeros past the end, the cursor stops there.
struct Walker {
  // The cursor never passes size. Skip depends on this, as size - pos would otherwise wrap.
  const uint8_t *data;
  size_t size;
  size_t pos;

  // With only the bytes 34 12 left, Get(4) returns 0x1234 and leaves the cursor at the end.
  uint32_t Get(size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      if (pos < size) v |= static_cast<uint32_t>(data[pos++]) << (8 * i);
    }
    return v;
  }
  // Takes an offset from the start of the data, not from the cursor, and moves nothing.
  uint32_t At(size_t offset, size_t width) const {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      if (offset + i < size) v |= static_cast<uint32_t>(data[offset + i]) << (8 * i);
    }
    return v;
  }
  // Comparing with the bytes left, rather than adding first, keeps a huge n from overflowing the
  // cursor.
  void Skip(uint64_t n) { pos = n >= size - pos ? size : pos + static_cast<size_t>(n); }
  void SkipText() {
    while (pos < size && data[pos] != 0) ++pos;
    if (pos < size) ++pos;
  }
};
}  // namespace

// On failure the caller's parts stay as they were, since they are filled only after unpacking has
// succeeded.
bool SplitKwzFile(const uint8_t *file, size_t size, uint32_t max_unpacked, KwzParts *parts) {
  if (size > UINT32_MAX || !IsKwzSignature(file, static_cast<uint32_t>(size))) return false;
  const uint32_t h = ContainerHeaderSize(file[3]);
  if (size < h) return false;
  const uint32_t u = Le32(file + 4);
  // U comes straight from the file, so it is held to the limit before a buffer of that size is
  // allocated.
  if (u > max_unpacked) return false;
  UnpackResult result{};
  ZeroedBuffer out = Unpack(file, size, u, &result);
  if (!out) return false;
  parts->version = file[3];
  parts->unpacked_size = u;
  parts->song_data.assign(out.get(), out.get() + u);
  parts->packed_consumed = result.consumed;
  // The sample area starts where the unpacker stopped, not where a stored packed size says.
  parts->sample_area.assign(file + h + result.consumed, file + size);
  return true;
}

// No section stores its own position: each begins where the one before ends, so the order of the
// steps is fixed. When data is cut short, the loops still run to the header's counts and the
// remaining offsets stay at the end.
SongLayout WalkSongData(const uint8_t *data, size_t size, uint8_t version) {
  namespace sh = song_header;
  SongLayout layout{};
  Walker w{data, size, 0};
  w.SkipText();  // song name
  w.SkipText();  // message
  layout.header_offset = w.pos;
  layout.channels = static_cast<uint8_t>(w.At(w.pos + sh::kChannels, 1));
  layout.orders = static_cast<uint16_t>(w.At(w.pos + sh::kOrders, 2));
  layout.patterns = static_cast<uint16_t>(w.At(w.pos + sh::kPatterns, 2));
  layout.tracks = static_cast<uint16_t>(w.At(w.pos + sh::kTracks, 2));
  layout.instruments = static_cast<uint16_t>(w.At(w.pos + sh::kInstruments, 2));
  layout.samples = static_cast<uint16_t>(w.At(w.pos + sh::kSamples, 2));
  layout.flags = w.At(w.pos + sh::kFlags, 4);
  w.Skip(kSongHeaderSize);

  layout.orders_offset = w.pos;
  w.Skip(layout.orders);
  layout.pattern_tracks_offset = w.pos;
  w.Skip(2ull * layout.patterns * layout.channels);
  layout.pattern_rows_offset = w.pos;
  w.Skip(2ull * layout.patterns);

  layout.track_spans.reserve(layout.tracks);
  for (uint32_t t = 0; t < layout.tracks; ++t) {
    // The offset is taken before Get moves the cursor past the length.
    TrackSpan span{w.pos, 0, 0};
    span.stored_length = w.Get(4);
    // If 10 bytes remain after a stored length of 50, present is 10 and the skip below stops at
    // the end.
    span.present = static_cast<uint32_t>(std::min<uint64_t>(span.stored_length, size - w.pos));
    w.Skip(span.stored_length);
    layout.track_spans.push_back(span);
  }
  layout.instrument_records.reserve(layout.instruments);
  for (uint32_t i = 0; i < layout.instruments; ++i) {
    w.SkipText();
    // From version 5 on, a record has two texts before it instead of one; missing this would shift
    // every later offset.
    if (version >= 5) w.SkipText();
    layout.instrument_records.push_back(w.pos);
    w.Skip(kInstrumentRecordSize);
  }
  layout.sample_spans.reserve(layout.samples);
  for (uint32_t s = 0; s < layout.samples; ++s) {
    w.SkipText();
    if (version >= 5) w.SkipText();
    SampleSpan span{w.pos, false};
    const uint32_t flags = w.At(w.pos + sample_record::kFlags, 2);
    w.Skip(kSampleRecordSize);
    // All bits of the mask must be set; a sample with only some of them has no extra field to
    // skip.
    span.has_header_source = (flags & SMP_FLAGS_SHARED_VORBIS) == SMP_FLAGS_SHARED_VORBIS;
    if (span.has_header_source) w.Skip(2);
    layout.sample_spans.push_back(span);
  }
  layout.plugins_offset = w.pos;
  return layout;
}

DecodeDemand EstimateDecodeDemand(const uint8_t *file, size_t size, uint32_t flags, uint64_t budget) {
  DecodeDemand demand{0, 0, 0};
  if (size > UINT32_MAX || !IsKwzSignature(file, static_cast<uint32_t>(size))) return demand;
  const uint32_t h = ContainerHeaderSize(file[3]);
  if (size < h) return demand;
  const uint32_t u = Le32(file + 4);
  // Set before the early returns below, so an oversized or broken file still reports its unpacked
  // size.
  demand.memory = u;
  if (u > budget) return demand;
  UnpackResult result{};
  ZeroedBuffer out = Unpack(file, size, u, &result);
  if (!out) return demand;

  const SongLayout layout = WalkSongData(out.get(), u, file[3]);
  const Walker w{out.get(), u, 0};
  const uint64_t channels = layout.channels;
  const uint64_t table_cells = static_cast<uint64_t>(layout.patterns) * channels;
  // The song's tables, sized by its counts alone.
  uint64_t memory = u + sizeof(Song) + layout.orders + 2 * table_cells + 2ull * layout.patterns +
                    layout.tracks * sizeof(TrackData) + layout.instruments * (sizeof(InstrumentRecord) + 64) +
                    layout.samples * (sizeof(SampleRecord) + 64) + 4 * channels;
  // Track bytes beyond the end of the song data would only be zeros, which
  // end a track: only the stored bytes that exist are the file's demand.
  for (const TrackSpan &t : layout.track_spans) memory += t.present + 16;

  // Patterns: at most 8 bytes a cell and 1 a row. IT and XM write the rows
  // the song has, and cut a pattern's packed data at 64 KiB; S3M and MOD
  // always write 64 rows; MTM patterns name their tracks, written apart.
  uint64_t output = (1u << 20) + 2ull * u + 4ull * layout.orders + 192ull * layout.tracks;
  // Fewer than four channels count as four, giving at least 33 bytes a row.
  const uint64_t row_bytes = 8 * std::max<uint64_t>(channels, 4) + 1;
  const ModuleFormat format = ChooseModuleFormat(layout.flags);
  // MTM patterns add no cells in the loop below, so this share by tracks is their whole count.
  uint64_t cells = 64ull * layout.tracks;
  for (uint32_t p = 0; p < layout.patterns; ++p) {
    const uint64_t rows = w.At(layout.pattern_rows_offset + 2ull * p, 2);
    uint64_t bytes = 2 * 32;
    if (format == ModuleFormat::kIt || format == ModuleFormat::kXm) {
      // With 64 channels a row takes 513 bytes, so 200 rows come to 102600 and are cut to 65536.
      // The cells are not cut: they count as 12800.
      bytes = std::min<uint64_t>(rows * row_bytes, 65536);
      cells += rows * channels;
    } else if (format != ModuleFormat::kMtm) {
      bytes = 64 * row_bytes;
      cells += 64 * channels;
    }
    output += bytes + 64;
  }
  demand.cells = cells;
  output += layout.instruments * 1024ull + layout.samples * 256ull;
  // Samples: two channels of 16-bit values at most, in the buffers and out.
  for (const SampleSpan &s : layout.sample_spans) {
    const uint64_t length = w.At(s.record_offset + sample_record::kLength, 4);
    output += 4 * length;
    // Bit 0 of the flags drops the sample buffers from the memory sum, while the output above
    // still counts the samples.
    memory += (flags & 1u) ? 64 : 4 * length + 64;
  }
  // The output grows by reallocation: old and new storage at once.
  demand.memory = memory + 2 * output;
  demand.output = output;
  return demand;
}

}  // namespace unkwz
