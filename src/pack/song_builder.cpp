// SPDX-License-Identifier: Zlib
#include "pack/song_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/heap.h"

namespace unkwz {
namespace {
// Builds and copies songs whose texts, tables and buffers live in separate heap blocks. MakeSong
// has to run before SetTrack, which indexes a table sized from the header counts. The functions
// that set data free the old block and store a fresh copy, so the caller keeps its own vectors.
// CopySong starts from a shallow copy and then replaces the pointers one at a time. A failed
// allocation ends the process, so callers have no error result to check.
void *MustAlloc(size_t n) {
  void *block = HeapAllocZeroed(n);
  if (block == nullptr) {
    std::fprintf(stderr, "unkwz: out of memory\n");
    std::abort();
  }
  return block;
}

// Null stays null, so an absent array remains absent in the copy. The elements are copied as raw
// bytes, so pointers inside them still refer to the source's blocks until the caller replaces
// them.
template <typename T>
T *Duplicate(const T *source, size_t count) {
  if (source == nullptr) return nullptr;
  T *copy = static_cast<T *>(MustAlloc(count * sizeof(T)));
  if (count != 0) std::memcpy(copy, source, count * sizeof(T));
  return copy;
}
}  // namespace

Song *MakeSong(const SongHeader &header) {
  Song *song = static_cast<Song *>(MustAlloc(sizeof(Song)));
  // Must come before AllocSongTables, which gets only the song and so takes its counts from here.
  song->header = header;
  if (AllocSongTables(*song) != Status::kOk) {
    std::fprintf(stderr, "unkwz: out of memory\n");
    std::abort();
  }
  song->order_list = static_cast<uint8_t *>(MustAlloc(header.num_orders));
  return song;
}

char *CopyText(const char *text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  // The extra 1 copies the terminator too: "abc" takes 4 bytes.
  return Duplicate(text, std::strlen(text) + 1);
}

void SetTrack(Song &song, uint32_t t, const std::vector<uint8_t> &bytes) {
  TrackData &track = song.track_data[t];
  HeapFree(track.data);
  track.data = static_cast<uint8_t *>(MustAlloc(bytes.size()));
  if (!bytes.empty()) std::memcpy(track.data, bytes.data(), bytes.size());
  track.length = static_cast<uint32_t>(bytes.size());
}

void SetSampleChannels(SampleRecord &sample, const std::vector<int16_t> &ch0,
                       const std::vector<int16_t> &ch1) {
  // Both channels are cleared first, so turning a stereo sample into a mono one leaves no old
  // second channel behind.
  for (void *&buffer : sample.channel_buffers) {
    HeapFree(buffer);
    buffer = nullptr;
  }
  sample.byte_values = false;  // 16-bit values, whatever the sample's width
  // Counts the values of one channel. A ch1 that is not empty must be as long as ch0, since
  // CopySong sizes both buffers from this field.
  sample.length = static_cast<uint32_t>(ch0.size());
  sample.channel_buffers[0] = Duplicate(ch0.data(), ch0.size());
  // An empty vector may return null from data(), which Duplicate passes on; channel 0 then still
  // gets room for one 16-bit value.
  if (sample.channel_buffers[0] == nullptr) sample.channel_buffers[0] = MustAlloc(2);
  if (!ch1.empty()) sample.channel_buffers[1] = Duplicate(ch1.data(), ch1.size());
}

void SetPluginSlot(Song &song, uint32_t slot, const std::vector<uint8_t> &bytes) {
  PluginChunk &chunk = song.plugin_chunks[slot];
  HeapFree(chunk.data);
  chunk.data = static_cast<uint8_t *>(MustAlloc(bytes.size()));
  if (!bytes.empty()) std::memcpy(chunk.data, bytes.data(), bytes.size());
  chunk.length = static_cast<uint32_t>(bytes.size());
}

void SetChannelPlugins(Song &song, const std::vector<uint8_t> &bytes) {
  HeapFree(song.channel_plugins);
  song.channel_plugins = static_cast<uint8_t *>(MustAlloc(bytes.size()));
  if (!bytes.empty()) std::memcpy(song.channel_plugins, bytes.data(), bytes.size());
}

Song *CopySong(const Song &song) {
  const SongHeader &h = song.header;
  Song *copy = static_cast<Song *>(MustAlloc(sizeof(Song)));
  *copy = song;
  // After the assignment above, the pointers still refer to the source's blocks. Each owned one
  // must be replaced below, or both songs would share a block and freeing one would break the
  // other.
  copy->name = CopyText(song.name);
  copy->message = CopyText(song.message);
  copy->order_list = Duplicate(song.order_list, h.num_orders);
  copy->pattern_tracks = Duplicate(song.pattern_tracks, static_cast<size_t>(h.num_patterns) * h.num_channels);
  copy->pattern_rows = Duplicate(song.pattern_rows, h.num_patterns);
  copy->track_data = Duplicate(song.track_data, h.num_tracks);
  for (uint32_t t = 0; copy->track_data && t < h.num_tracks; ++t) {
    copy->track_data[t].data = Duplicate(song.track_data[t].data, song.track_data[t].length);
  }
  copy->instruments = Duplicate(song.instruments, h.num_instruments);
  for (uint32_t i = 0; copy->instruments && i < h.num_instruments; ++i) {
    copy->instruments[i].name = CopyText(song.instruments[i].name);
    copy->instruments[i].file_name = CopyText(song.instruments[i].file_name);
  }
  copy->samples = Duplicate(song.samples, h.num_samples);
  for (uint32_t s = 0; copy->samples && s < h.num_samples; ++s) {
    SampleRecord &sample = copy->samples[s];
    sample.name = CopyText(song.samples[s].name);
    sample.file_name = CopyText(song.samples[s].file_name);
    for (int c = 0; c < 2; ++c) {
      const uint8_t *source = static_cast<const uint8_t *>(song.samples[s].channel_buffers[c]);
      // A length of 0 counts as one value, matching the small block SetSampleChannels allocates.
      // With two-byte values, a length of 100 copies 200 bytes.
      const size_t bytes = static_cast<size_t>(sample.length ? sample.length : 1) * HeldValueBytes(sample);
      sample.channel_buffers[c] = source ? Duplicate(source, bytes) : nullptr;
    }
  }
  for (uint32_t k = 0; k < kPluginSlots; ++k) {
    copy->plugin_chunks[k].data = Duplicate(song.plugin_chunks[k].data, song.plugin_chunks[k].length);
  }
  copy->channel_plugins = Duplicate(song.channel_plugins, 4u * h.num_channels);
  return copy;
}

}  // namespace unkwz
