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
  // Text fields with bytes other than zeros after their first zero byte
  // (text art, notes, a tracker's leftovers), which a KWZ text cannot hold:
  // how many, and the first of them; ReadModuleAs turns them into one drop.
  uint32_t cut_texts = 0;
  std::string first_cut_text;
};

struct ModuleReadResult {
  Song *song = nullptr;  // owned by the caller (FreeSong); none on error
  ModuleFormat format = ModuleFormat::kXm;
  std::string error;     // why the file cannot be read, when song is none
  ReadReport report;
  uint64_t values_decoded = 0;
};

// What reading one file may cost. Whatever the limit, the sample values a
// file decodes are bounded by its size (see SampleValueBudget), and samples
// whose headers point at the same data share one decoded copy.
struct ReadLimits {
  // Bytes that the song read from the file and packed may take at once
  // (sample values, their packed blocks, pattern cells); 0: no limit.
  uint64_t memory_limit = 0;
};

// The format the bytes hold, from their magic numbers; false for none.
bool DetectModuleFormat(const uint8_t *data, uint32_t size, ModuleFormat *format);

// True when the first bytes of a file (its first kModuleStartBytes, or all
// of a shorter file) are those of a module: the magic of IT, XM, S3M or MTM,
// a MOD signature, the marks of the MOD variants the reader takes (tracks
// at 952 or 1464, AC1D packing), or a header the 15-sample MOD reader takes.
// What a folder walk takes for a module, whatever its name.
constexpr uint32_t kModuleStartBytes = 1468;
bool StartsLikeModule(const uint8_t *data, uint32_t size);
bool StartsLikeMod(const uint8_t *data, uint32_t size);

// Reads a whole module file held in memory.
ModuleReadResult ReadModule(const uint8_t *data, uint32_t size, const ReadLimits &limits = {});
ModuleReadResult ReadModuleAs(ModuleFormat format, const uint8_t *data, uint32_t size, const ReadLimits &limits = {});

// The readers, one per format.
ModuleReadResult ReadItModule(const uint8_t *data, uint32_t size, const ReadLimits &limits = {});
ModuleReadResult ReadXmModule(const uint8_t *data, uint32_t size, const ReadLimits &limits = {});
ModuleReadResult ReadS3mModule(const uint8_t *data, uint32_t size, const ReadLimits &limits = {});
ModuleReadResult ReadModModule(const uint8_t *data, uint32_t size, const ReadLimits &limits = {});
ModuleReadResult ReadMtmModule(const uint8_t *data, uint32_t size, const ReadLimits &limits = {});

// Sample values decoded while reading (a count of work, for tests and
// benchmarks): shared data counts once.
uint64_t SampleValuesDecoded(const ModuleReadResult &result);

}  // namespace unkwz
