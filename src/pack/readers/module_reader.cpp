// SPDX-License-Identifier: Zlib
#include "pack/readers/module_reader.h"

#include <cstring>

#include "pack/readers/song_draft.h"

namespace unkwz {
// Picks a reader for a module file by its magic numbers and passes the bytes on to it. ReadModule
// turns away KWZ input, detects the format and calls ReadModuleAs, which runs that format's reader
// and has the report's cut texts summed up. MOD is what detection falls back on, so that answer
// stays a guess until StartsLikeMod or the MOD reader has looked at the bytes.
bool DetectModuleFormat(const uint8_t *data, uint32_t size, ModuleFormat *format) {
  auto at = [&](uint32_t offset, const char *magic) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(magic));
    return size >= offset + n && std::memcmp(data + offset, magic, n) == 0;
  };
  if (at(0, "IMPM")) *format = ModuleFormat::kIt;
  else if (at(0, "Extended Module: ")) *format = ModuleFormat::kXm;
  else if (at(0x2C, "SCRM")) *format = ModuleFormat::kS3m;
  else if (at(0, "MTM")) *format = ModuleFormat::kMtm;
  else {
    // MOD has its signature at 1080, or none at all (15 samples): the
    // reader decides.
    *format = ModuleFormat::kMod;
    // 600 bytes is the whole 15-sample header: 20 of name, 15 x 30 of sample headers, 2 single
    // bytes and 128 orders.
    return size >= 600;
  }
  return true;
}

bool StartsLikeModule(const uint8_t *data, uint32_t size) {
  ModuleFormat format;
  if (!DetectModuleFormat(data, size, &format)) return false;
  return format != ModuleFormat::kMod || StartsLikeMod(data, size);
}

namespace {
ModuleReadResult Finished(ModuleReadResult result) {
  ReportCutTexts(result.report);
  return result;
}
}  // namespace

uint64_t SampleValuesDecoded(const ModuleReadResult &result) { return result.values_decoded; }

ModuleReadResult ReadModuleAs(ModuleFormat format, const uint8_t *data, uint32_t size, const ReadLimits &limits) {
  switch (format) {
    case ModuleFormat::kIt: return Finished(ReadItModule(data, size, limits));
    case ModuleFormat::kXm: return Finished(ReadXmModule(data, size, limits));
    case ModuleFormat::kS3m: return Finished(ReadS3mModule(data, size, limits));
    case ModuleFormat::kMod: return Finished(ReadModModule(data, size, limits));
    case ModuleFormat::kMtm: return Finished(ReadMtmModule(data, size, limits));
  }
  return Failure("unknown format");
}

ModuleReadResult ReadModule(const uint8_t *data, uint32_t size, const ReadLimits &limits) {
  constexpr const char *kUnknown = "not a module file of a known format (IT, XM, S3M, MOD or MTM)";
  ModuleFormat format;
  if (size >= 4 && std::memcmp(data, "KWZ", 3) == 0 && data[3] <= 5) return Failure("a KWZ file already (unkwz unpacks it)");
  if (!DetectModuleFormat(data, size, &format)) return Failure(kUnknown);
  ModuleReadResult result = ReadModuleAs(format, data, size, limits);
  // Any file can be taken for a MOD; one that is none is just unknown.
  if (format == ModuleFormat::kMod && result.song == nullptr && result.error.rfind("not a MOD", 0) == 0)
    return Failure(kUnknown);
  // Other MOD errors, such as a file that ends inside a pattern, reach the caller unchanged. The
  // test above depends on how ReadModModule words its "not a MOD file" message, so the two must
  // change together.
  return result;
}

}  // namespace unkwz
