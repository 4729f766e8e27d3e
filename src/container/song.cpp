// SPDX-License-Identifier: Zlib
#include "container/song.h"

#include "core/decode_context.h"
#include "core/heap.h"

namespace unkwz {
// Manages the memory of the song model: a zeroed song comes first, its tables are then sized from
// the decoded header counts, and one release function walks the same counts to free everything.
// Zero filling ties these steps together, because a pointer not yet set reads as null and a
// half-built song can be torn down.
Song *NewSong() { return static_cast<Song *>(HeapAllocZeroed(sizeof(Song))); }

namespace {
template <typename T>
bool AllocTable(T *&table, uint64_t count) {
  const uint64_t bytes = count * sizeof(T);
  // The product is checked in 64 bits before the narrowing to size_t, so a large count fails here
  // instead of wrapping into a small table.
  if (bytes > kMaxAllocation) return false;
  table = static_cast<T *>(HeapAllocZeroed(static_cast<size_t>(bytes)));
  return table != nullptr;
}
}  // namespace

Status AllocSongTables(Song &song) {
  const SongHeader &h = song.header;
  const uint64_t cells = static_cast<uint64_t>(h.num_patterns) * h.num_channels;
  // The first failure stops the chain and leaves the later tables null.
  const bool ok = AllocTable(song.track_data, h.num_tracks) &&
                  AllocTable(song.pattern_rows, h.num_patterns) &&
                  AllocTable(song.pattern_tracks, cells) &&
                  AllocTable(song.instruments, h.num_instruments) &&
                  AllocTable(song.samples, h.num_samples);
  return ok ? Status::kOk : Status::kNoMemory;
}

void FreeSong(Song *song) {
  if (song == nullptr) return;
  HeapFree(song->order_list);
  // The header is decoded before the tables exist, so a nonzero count can accompany a null table.
  if (song->track_data != nullptr) {
    for (uint32_t t = 0; t < song->header.num_tracks; ++t) HeapFree(song->track_data[t].data);
  }
  HeapFree(song->track_data);
  HeapFree(song->pattern_tracks);
  HeapFree(song->pattern_rows);
  if (song->samples != nullptr) {
    for (uint32_t s = 0; s < song->header.num_samples; ++s) {
      SampleRecord &sample = song->samples[s];
      HeapFree(sample.channel_buffers[0]);
      HeapFree(sample.channel_buffers[1]);
      HeapFree(sample.name);
      HeapFree(sample.file_name);
    }
  }
  if (song->instruments != nullptr) {
    for (uint32_t i = 0; i < song->header.num_instruments; ++i) {
      HeapFree(song->instruments[i].name);
      HeapFree(song->instruments[i].file_name);
    }
  }
  HeapFree(song->instruments);
  HeapFree(song->samples);
  HeapFree(song->message);
  HeapFree(song->name);
  for (PluginChunk &chunk : song->plugin_chunks) HeapFree(chunk.data);
  HeapFree(song->channel_plugins);
  HeapFree(song);
}

uint32_t RawBytesPerFrame(uint16_t sample_flags) {
  // 16-bit stereo gives 1 x 2 x 2 = 4, so 1000 raw frames occupy 4000 stored bytes.
  uint32_t bytes = 1;
  if (sample_flags & SMP_FLAG_16BIT) bytes *= 2;
  if (sample_flags & SMP_FLAG_STEREO) bytes *= 2;
  return bytes;
}

}  // namespace unkwz
