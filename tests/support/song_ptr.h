// SPDX-License-Identifier: Zlib
// A Song owned by a test, released with FreeSong.
#pragma once

#include <memory>

#include "container/song.h"

namespace unkwz {
struct SongDeleter {
  void operator()(Song *song) const { FreeSong(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

}  // namespace unkwz
