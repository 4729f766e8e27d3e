// SPDX-License-Identifier: Zlib
// Field-by-field comparison of two songs for tests: every field the song
// data stores (header, texts, tables, tracks, instrument and sample records,
// plugin slots and the channel plugin table), naming each difference.
#pragma once

#include <gtest/gtest.h>

#include "container/song.h"

namespace unkwz {
struct SongCompareOptions {
  // data_offset is worked out by the reader, not stored: off by default.
  bool data_offsets = false;
  // The channel buffers (presence, then `length` values each), which the
  // sample loader fills: off by default.
  bool sample_buffers = false;
};

::testing::AssertionResult SongsEqual(const Song &expected, const Song &actual,
                                      const SongCompareOptions &options = {});

}  // namespace unkwz
