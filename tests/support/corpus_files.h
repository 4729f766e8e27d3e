// SPDX-License-Identifier: Zlib
// The committed corpus of real modules (tests/data/corpus) and its manifest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
struct CorpusModule {
  std::string name;      // file name in modules/
  std::string format;    // IT, XM, S3M, MOD, MTM
  std::string variants;  // the KWZ variants kept, comma-separated
  std::string expected;  // "same song", or "differs: why"
};

// UNKWZ_CORPUS_DIR, when set, names another copy of the corpus to read.
std::string CorpusPath(const std::string &relative);
// The manifest's modules whose files are in modules/.
std::vector<CorpusModule> CorpusModules();
// The rows of a manifest (tab-separated, one header line of column names),
// each split into its fields; none when the file cannot be read.
std::vector<std::vector<std::string>> ReadManifestRows(const std::string &path);
std::vector<uint8_t> ReadCorpusFile(const std::string &relative);
bool CorpusFileExists(const std::string &relative);

}  // namespace unkwz
