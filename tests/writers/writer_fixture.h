// SPDX-License-Identifier: Zlib
// Running one module writer on a song built in code, and reading the bytes
// of the file it wrote: the one fixture of every writer test.
#pragma once

#include <xmp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/decode_context.h"
#include "core/heap.h"
#include "container/song.h"
#include "pack/song_builder.h"
#include "pack/track_encode.h"
#include "support/song_ptr.h"
#include "writers/writers.h"

namespace unkwz {
using ModuleWriter = void (*)(DecodeContext &);

// A song header with the counts the writers size their tables by.
inline SongHeader CountedHeader(uint32_t flags, uint8_t channels, uint16_t orders, uint16_t patterns,
                                uint16_t samples, uint16_t tracks) {
  SongHeader h{};
  h.flags = flags;
  h.num_channels = channels;
  h.num_orders = orders;
  h.num_patterns = patterns;
  h.num_samples = samples;
  h.num_tracks = tracks;
  return h;
}

inline SongPtr NewSong(const SongHeader &header) { return SongPtr(MakeSong(header)); }

// The bytes of a module file, read field by field in little-endian order.
// A field that does not lie wholly in the file reads as 0xDEADBEEF (bytes
// and text as nothing), which no expected value is.
struct ModuleFile {
  std::vector<uint8_t> bytes;

  size_t size() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
  uint8_t operator[](size_t at) const { return bytes.at(at); }
  bool Holds(size_t at, size_t n) const { return at <= bytes.size() && bytes.size() - at >= n; }
  uint32_t U8(size_t at) const { return Holds(at, 1) ? bytes[at] : 0xDEADBEEF; }
  uint32_t U16(size_t at) const { return Holds(at, 2) ? bytes[at] | bytes[at + 1] << 8 : 0xDEADBEEF; }
  uint32_t U32(size_t at) const { return Holds(at, 4) ? U16(at) | U16(at + 2) << 16 : 0xDEADBEEF; }
  std::vector<uint8_t> Bytes(size_t at, size_t n) const {
    if (!Holds(at, n)) return {};
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
  }
  // A fixed-width field as text, with its zero bytes kept.
  std::string Text(size_t at, size_t n) const {
    const std::vector<uint8_t> field = Bytes(at, n);
    return std::string(field.begin(), field.end());
  }
};

// The whole file a writer builds for the song; none when the output failed.
inline ModuleFile RunWriter(ModuleWriter writer, Song &song, bool skip_samples = false) {
  DecodeContext ctx{};
  ctx.song = &song;
  ctx.skip_samples = skip_samples;
  writer(ctx);
  ModuleFile file;
  if (!ctx.output.failed) file.bytes.assign(ctx.output.data, ctx.output.data + ctx.output.length);
  OutputRelease(ctx.output);
  return file;
}
// `text` zero-padded to `width` bytes.
inline std::string Field(const std::string &text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, '\0');
  return field;
}

// A sample of `length` frames with one-byte placeholder buffers, as the
// loader makes them when the decode skips samples.
inline void SetPlaceholderChannels(SampleRecord &sample, uint32_t length, int channels) {
  sample.length = length;
  for (int c = 0; c < 2; ++c) {
    HeapFree(sample.channel_buffers[c]);
    sample.channel_buffers[c] = c < channels ? static_cast<int16_t *>(HeapAllocZeroed(1)) : nullptr;
  }
}

// A module loaded by libxmp, a player library that knows nothing of KWZ.
struct XmpLoaded {
  xmp_context context = xmp_create_context();
  int result = -1;
  xmp_module_info info{};

  explicit XmpLoaded(const ModuleFile &file) {
    result = xmp_load_module_from_memory(context, file.bytes.data(), static_cast<long>(file.size()));
    if (result == 0) xmp_get_module_info(context, &info);
  }
  ~XmpLoaded() {
    if (result == 0) xmp_release_module(context);
    xmp_free_context(context);
  }
  XmpLoaded(const XmpLoaded &) = delete;
  XmpLoaded &operator=(const XmpLoaded &) = delete;
};

}  // namespace unkwz
