// SPDX-License-Identifier: Zlib
// KWZ files made by the project's own packer, for the fuzzing seeds, the
// replayed corpus and the stress tests: every source format, every sample
// codec, shared sample data, shared Vorbis headers, plugins and macros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
struct SeedFile {
  std::string name;  // what the file shows, usable as a file name
  std::vector<uint8_t> kwz;
};

// The demonstration tune of each format, packed as the shipped examples are.
std::vector<SeedFile> ExampleFiles();

// The tune of each format cut down to short samples and patterns, once per
// codec (all samples stored with it), once with a sample sharing another's
// data, once as a version 4 file, and for IT and XM once with plugins and
// macros. Most are a few hundred bytes to a few KB, so they can be swept.
std::vector<SeedFile> SmallSeedFiles();

}  // namespace unkwz
