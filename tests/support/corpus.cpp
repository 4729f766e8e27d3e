// SPDX-License-Identifier: Zlib
#include "support/corpus.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace unkwz {
namespace {
// Finds the corpus directory, reads its tab-separated manifest into entries, and turns an entry
// into file paths and a test name. The manifest is read once, on first use, while paths ask for
// the directory at each call, so UNKWZ_CORPUS_DIR has to be set before the first call and then
// left alone.
std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

std::vector<CorpusEntry> ReadManifest(const std::string &path) {
  std::vector<CorpusEntry> entries;
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);  // the column names
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> columns = Split(line, '\t');
    // Split yields no part after a final tab, so a row whose fourth column is empty counts three
    // and is skipped.
    if (columns.size() < 4) continue;
    entries.push_back(CorpusEntry{columns[0], columns[1], Split(columns[2], ','), columns[3]});
  }
  return entries;
}
}  // namespace

std::string CorpusDir() {
  const char *override_dir = std::getenv("UNKWZ_CORPUS_DIR");
  // A variable set to nothing counts as unset.
  if (override_dir != nullptr && *override_dir != '\0') return override_dir;
  return std::string(UNKWZ_SOURCE_DIR) + "/tests/data/corpus";
}

const std::vector<CorpusEntry> &CorpusManifest() {
  static const std::vector<CorpusEntry> entries = ReadManifest(CorpusDir() + "/manifest.tsv");
  return entries;
}

std::string CorpusModulePath(const CorpusEntry &entry) { return CorpusDir() + "/modules/" + entry.module; }

std::string CorpusKwzPath(const CorpusEntry &entry, const std::string &variant) {
  return CorpusDir() + "/kwz/" + variant + "/" + entry.module + ".kwz";
}

bool HasVariant(const CorpusEntry &entry, const std::string &variant) {
  return std::find(entry.variants.begin(), entry.variants.end(), variant) != entry.variants.end();
}

// An unreadable file and an empty one look the same to the caller.
std::vector<uint8_t> ReadWholeFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string CorpusTestName(const CorpusEntry &entry) {
  std::string name = entry.module;
  if (name.rfind("test-dev_", 0) == 0) name.erase(0, 9);
  for (char &c : name) {
    // "test-dev_a-b.xm" becomes "a_b_xm"; names that differ only in punctuation would collide. The
    // cast matters because isalnum is undefined for negative values.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace unkwz
