// SPDX-License-Identifier: Zlib
// Songs with random values in every stored field, for round-trip tests of
// the song data reader and writer.
#pragma once

#include <cstdint>
#include <random>

#include "container/song.h"

namespace unkwz {
struct RandomSongOptions {
  // File names are stored from version 5 on; for earlier versions the song
  // gets none, so that what is written can all be read back.
  uint8_t version = 5;
  // Versions 0 to 4 convert the sample rates of IT songs with linear slides
  // while reading; false keeps such flag combinations out below version 5.
  bool allow_it_linear_below_5 = false;
  // Sample records that the sample loader leaves unchanged: loop and
  // sustain ends within the length, loop bits clear where a loop is empty.
  bool loader_stable = false;
};

// A song made with MakeSong (release it with FreeSong). Channel buffers and
// data_offset stay empty; they are not stored in the song data.
Song *MakeRandomSong(std::mt19937 &rng, const RandomSongOptions &options = {});

}  // namespace unkwz
