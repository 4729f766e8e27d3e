// SPDX-License-Identifier: Zlib
// Running the IT writer on a song built in memory and reading the file back,
// with the shared writer fixture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/decode_context.h"
#include "container/song.h"
#include "pack/song_builder.h"
#include "support/song_ptr.h"
#include "pack/track_encode.h"
#include "writers/writer_fixture.h"
#include "writers/writers.h"

namespace unkwz {
namespace it_test {

using OwnedSong = SongPtr;

// Offsets every IT file shares.
constexpr uint32_t kHeaderSize = 192;
constexpr uint32_t kImpiSize = 557;
constexpr uint32_t kImpsSize = 80;

// An IT file, with the places of its parapointer tables.
struct ItFile : ModuleFile {
  // The parapointer tables follow the header and the OrdNum order bytes.
  uint32_t TableStart() const { return kHeaderSize + U16(0x20); }
  uint32_t InstrumentCount() const { return U16(0x22); }
  uint32_t InstrumentPointer(uint32_t i) const { return U32(TableStart() + 4 * i); }
  uint32_t SamplePointer(uint32_t s) const { return U32(TableStart() + 4 * (InstrumentCount() + s)); }
  uint32_t PatternPointer(uint32_t p) const {
    return U32(TableStart() + 4 * (InstrumentCount() + U16(0x24) + p));
  }
};

// An IT song header with the given channels and nothing else.
inline SongHeader ItHeader(uint8_t channels = 4, uint32_t extra_flags = 0) {
  SongHeader h{};
  h.num_channels = channels;
  h.flags = SONG_FLAG_IT | extra_flags;
  return h;
}

inline OwnedSong MakeItSong(const SongHeader &header) { return OwnedSong(MakeSong(header)); }

inline ItFile WriteIt(Song &song, bool skip_samples = false) {
  return ItFile{RunWriter(WriteItModule, song, skip_samples)};
}

}  // namespace it_test

}  // namespace unkwz
