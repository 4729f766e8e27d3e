// SPDX-License-Identifier: Zlib
// The corpus of real modules and the KWZ files another encoder made from
// them (tests/data/corpus), with its manifest of what libxmp should see.
// UNKWZ_CORPUS_DIR in the environment points the tests at another copy of
// the same layout, such as the full corpus the subset here was taken from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
struct CorpusEntry {
  std::string module;                 // file name in modules/
  std::string format;                 // IT, XM, S3M, MOD or MTM
  std::vector<std::string> variants;  // kwz/<variant>/<module>.kwz exists for each
  std::string expected;               // "same song", or "differs: " and the reason
};

// Every KWZ variant the corpus can hold, in the order the tests use them.
inline const char *const kCorpusVariants[] = {"raw", "v4", "lossless", "vorbis"};

std::string CorpusDir();
// The manifest's rows; empty when the manifest cannot be read.
const std::vector<CorpusEntry> &CorpusManifest();
std::string CorpusModulePath(const CorpusEntry &entry);
std::string CorpusKwzPath(const CorpusEntry &entry, const std::string &variant);
bool HasVariant(const CorpusEntry &entry, const std::string &variant);
// The whole file, or nothing when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string &path);
// The module name as a test name may hold it.
std::string CorpusTestName(const CorpusEntry &entry);

}  // namespace unkwz
