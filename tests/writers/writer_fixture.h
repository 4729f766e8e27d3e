// Running one module writer on a song built in code, and reading the bytes
// of the file it wrote.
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

// The whole file a writer builds for the song.
inline std::vector<uint8_t> RunWriter(ModuleWriter writer, Song &song, bool skip_samples = false) {
  DecodeContext ctx{};
  ctx.song = &song;
  ctx.skip_samples = skip_samples;
  writer(ctx);
  std::vector<uint8_t> file(ctx.output.data, ctx.output.data + ctx.output.length);
  const bool failed = ctx.output.failed;
  OutputRelease(ctx.output);
  return failed ? std::vector<uint8_t>{} : file;
}

inline uint32_t U16At(const std::vector<uint8_t> &f, size_t at) {
  return at + 2 <= f.size() ? f[at] | f[at + 1] << 8 : 0xDEADBEEF;
}
inline uint32_t U32At(const std::vector<uint8_t> &f, size_t at) {
  return at + 4 <= f.size() ? U16At(f, at) | U16At(f, at + 2) << 16 : 0xDEADBEEF;
}
inline std::vector<uint8_t> BytesAt(const std::vector<uint8_t> &f, size_t at, size_t n) {
  if (at > f.size() || f.size() - at < n) return {};
  return std::vector<uint8_t>(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
}
// A fixed-width field as text, with its zero bytes kept.
inline std::string TextAt(const std::vector<uint8_t> &f, size_t at, size_t n) {
  const std::vector<uint8_t> bytes = BytesAt(f, at, n);
  return std::string(bytes.begin(), bytes.end());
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

  explicit XmpLoaded(const std::vector<uint8_t> &file) {
    result = xmp_load_module_from_memory(context, file.data(), static_cast<long>(file.size()));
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
