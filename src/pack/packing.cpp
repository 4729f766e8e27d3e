// SPDX-License-Identifier: Zlib
#include "pack/packing.h"

#include "pack/demo_song.h"
#include "pack/module_pack.h"
#include "pack/mpeg_encode.h"
#include "pack/packer.h"
#include "pack/readers/module_reader.h"
#include "pack/verify.h"

namespace unkwz {
// Turns a module file's bytes into a KWZ file: they are read into a song, the song is packed, and
// on request the result is checked against that same song, which is freed only afterwards. One
// report passes through reading and packing before its lists move into the outcome. A failed read
// returns early with just the error set.
PackOutcome PackModuleFile(const uint8_t *data, uint32_t size, const ModulePackOptions &options, bool verify,
                           uint64_t memory_limit) {
  PackOutcome outcome;
  ReadLimits limits;
  limits.memory_limit = memory_limit;
  ModuleReadResult read = ReadModule(data, size, limits);
  if (read.song == nullptr) {
    outcome.error = read.error;
    return outcome;
  }
  outcome.read = true;
  outcome.format = read.format;
  outcome.kwz = PackModuleSong(*read.song, options, read.report);
  if (verify) {
    const VerifyOutcome checked = VerifyPackedModule(data, size, *read.song, outcome.kwz, options.version, memory_limit);
    // Stays false when no check was requested, so callers must not take false alone as a failed
    // check.
    outcome.verified = checked.ok;
    outcome.verify_failure = checked.failure;
    // With 5 differences the text gains " (and 2 more differences)"; with 3 or fewer it gains
    // nothing.
    if (checked.differences.count > 3)
      outcome.verify_failure += Format(" (and %llu more differences)",
                                       static_cast<unsigned long long>(checked.differences.count - 3));
  }
  FreeSong(read.song);
  outcome.dropped = std::move(read.report.dropped);
  outcome.notes = std::move(read.report.notes);
  return outcome;
}

static_assert(kModuleStartLength == kModuleStartBytes, "the programs read as many first bytes as the readers look at");

bool StartsLikeModuleFile(const uint8_t *data, uint32_t size) { return StartsLikeModule(data, size); }

bool DetectModuleFile(const uint8_t *data, uint32_t size, ModuleFormat *format) {
  return DetectModuleFormat(data, size, format);
}

const char *ModuleFormatName(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::kIt: return "IT";
    case ModuleFormat::kS3m: return "S3M";
    case ModuleFormat::kMod: return "MOD";
    case ModuleFormat::kMtm: return "MTM";
    case ModuleFormat::kXm: return "XM";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

bool CodecAvailable(CodecChoice codec) { return codec != CodecChoice::kMpeg || MpegEncoderAvailable(); }

std::vector<uint8_t> PackDemoTune(ModuleFormat format) {
  Song *song = MakeDemoSong(format);
  // Packing writes flags and sizes into the song, which lives only for this call.
  std::vector<uint8_t> kwz = PackSong(*song, DemoPackOptions(format));
  FreeSong(song);
  return kwz;
}

}  // namespace unkwz
