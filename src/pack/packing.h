// SPDX-License-Identifier: Zlib
// The one interface the programs use on the writing side, as api/inspect.h
// is theirs on the decoding side: read a module file, pack it, verify what
// was packed, and what the report says; the format names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/module_kinds.h"
#include "pack/pack_options.h"
#include "pack/text_format.h"

namespace unkwz {
struct PackOutcome {
  bool read = false;   // the module was read; else `error` says why not
  std::string error;
  ModuleFormat format = ModuleFormat::kXm;
  std::vector<uint8_t> kwz;
  // Song content the KWZ file will not give back, and bytes that change
  // without changing the song.
  std::vector<std::string> dropped, notes;
  // With verify: the KWZ file decodes to a module that reads back as the
  // song read from the input, field by field (`verify_failure` else).
  bool verified = false;
  std::string verify_failure;
};

// Reads the module file in data[0, size) and packs it; with `verify`, then
// decodes the KWZ file and compares (see pack/verify.h). `memory_limit`:
// the bytes that reading and packing may hold at once (0: no limit beyond
// the file's own bound); verify reads within it too.
PackOutcome PackModuleFile(const uint8_t *data, uint32_t size, const ModulePackOptions &options, bool verify,
                           uint64_t memory_limit = 0);

// The format the bytes hold, from their magic numbers; false for none.
bool DetectModuleFile(const uint8_t *data, uint32_t size, ModuleFormat *format);

// What a folder walk takes for a module, whatever its name: true when the
// first kModuleStartLength bytes of a file (or all of a shorter one) start
// like a module the readers take.
constexpr uint32_t kModuleStartLength = 1468;
bool StartsLikeModuleFile(const uint8_t *data, uint32_t size);

// "IT", "XM", "S3M", "MOD", "MTM".
const char *ModuleFormatName(ModuleFormat format);

// False for a codec this build cannot write (MPEG without libmp3lame).
bool CodecAvailable(CodecChoice codec);

// The demonstration tune of the examples, written as `format` and packed.
std::vector<uint8_t> PackDemoTune(ModuleFormat format);

}  // namespace unkwz
