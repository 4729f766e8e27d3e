// SPDX-License-Identifier: Zlib
// Module readers: from an IT, XM, S3M, MOD or MTM file to the song model, the
// inverse of the module writers. Each reader reads through the bounds-checked
// view only; a damaged or hostile file gives an error, never a crash.
//
// What the song model cannot hold is named in the report: `dropped` lists
// song content that the rebuilt module will not have, `notes` file bytes
// that change without changing the song (a tracker's version word, an edit
// history, a period that is not exactly its note's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/song.h"
#include "writers/writers.h"

namespace unkwz {
struct ReadReport {
  std::vector<std::string> dropped;
  std::vector<std::string> notes;
};

struct ModuleReadResult {
  Song *song = nullptr;  // owned by the caller (FreeSong); none on error
  ModuleFormat format = ModuleFormat::kXm;
  std::string error;     // why the file cannot be read, when song is none
  ReadReport report;
};

// The format the bytes hold, from their magic numbers; false for none.
bool DetectModuleFormat(const uint8_t *data, uint32_t size, ModuleFormat *format);

// True when the first bytes of a file (its first kModuleStartBytes, or all
// of a shorter file) are those of a module: the magic of IT, XM, S3M or MTM,
// a known MOD signature, or a header the 15-sample MOD reader takes. What a
// folder walk takes for a module, whatever its name.
constexpr uint32_t kModuleStartBytes = 1084;
bool StartsLikeModule(const uint8_t *data, uint32_t size);
bool StartsLikeMod(const uint8_t *data, uint32_t size);

// Reads a whole module file held in memory.
ModuleReadResult ReadModule(const uint8_t *data, uint32_t size);
ModuleReadResult ReadModuleAs(ModuleFormat format, const uint8_t *data, uint32_t size);

// The readers, one per format.
ModuleReadResult ReadItModule(const uint8_t *data, uint32_t size);
ModuleReadResult ReadXmModule(const uint8_t *data, uint32_t size);
ModuleReadResult ReadS3mModule(const uint8_t *data, uint32_t size);
ModuleReadResult ReadModModule(const uint8_t *data, uint32_t size);
ModuleReadResult ReadMtmModule(const uint8_t *data, uint32_t size);

}  // namespace unkwz
