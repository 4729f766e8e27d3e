// SPDX-License-Identifier: Zlib
// Checking a KWZ file just made, as flac's --verify does: the file is decoded
// by the library, the rebuilt module read back by the module reader, and the
// song it holds compared field by field with the song read from the original
// module. Everything the song model holds must come back; what the model
// cannot hold was said by the reader as a drop before packing, so it is the
// same (absent) on both sides and never shows as a difference here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/song.h"

namespace unkwz {
struct SongDiffOptions {
  // The samples (from 0) stored lossily: their values are not compared
  // (their length, loops and every other field still are). None: all exact.
  const std::vector<bool> *lossy_samples = nullptr;
  size_t limit = 16;  // differences named; the rest only counted
};

struct SongDiff {
  std::vector<std::string> named;  // "samples[3].loop_end: 256 in the original, 128 rebuilt"
  size_t count = 0;                // all differences, named or not
};

// Every field of the song model: header, texts, orders, each pattern's rows
// and each channel's events (by their bytes, whatever the track numbering),
// instruments, sample records and values, plugin slots. How the samples are
// stored (codec flags, stored sizes, offsets) is not the song and is left out.
SongDiff DiffSongs(const Song &original, const Song &rebuilt, const SongDiffOptions &options = {});

struct VerifyOutcome {
  bool ok = false;
  std::string failure;              // why it could not be checked, or the first difference
  SongDiff differences;
};

// Decodes `kwz`, reads the module it gives and compares its song with the
// one read from `module` (the bytes that were packed), less what the
// container `version` reports it cannot hold; the decode and both reads
// keep within `memory_limit` (0: none). `packed` is the song as the
// packer left it, whose sample flags say which samples are lossy.
VerifyOutcome VerifyPackedModule(const uint8_t *module, uint32_t size, const Song &packed,
                                 const std::vector<uint8_t> &kwz, uint8_t version = 5, uint64_t memory_limit = 0);

}  // namespace unkwz
