// A Song owned by a test, released with FreeSong.
#pragma once

#include <memory>

#include "container/song.h"

struct SongDeleter {
  void operator()(Song *song) const { FreeSong(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;
