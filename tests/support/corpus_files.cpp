// SPDX-License-Identifier: Zlib
#include "support/corpus_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace unkwz {
// UNKWZ_CORPUS_DIR points the tests at another copy of the corpus (the
// whole shared one, say); by default they read the committed subset.
std::string CorpusPath(const std::string &relative) {
  const char *other = std::getenv("UNKWZ_CORPUS_DIR");
  if (other != nullptr && other[0] != '\0') return std::string(other) + "/" + relative;
  return std::string(UNKWZ_SOURCE_DIR) + "/tests/data/corpus/" + relative;
}

bool CorpusFileExists(const std::string &relative) { return std::ifstream(CorpusPath(relative)).good(); }

std::vector<uint8_t> ReadCorpusFile(const std::string &relative) {
  std::ifstream in(CorpusPath(relative), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<CorpusModule> CorpusModules() {
  std::vector<CorpusModule> modules;
  std::ifstream in(CorpusPath("manifest.tsv"));
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    CorpusModule m;
    std::getline(fields, m.name, '\t');
    std::getline(fields, m.format, '\t');
    std::getline(fields, m.variants, '\t');
    std::getline(fields, m.expected, '\t');
    if (!m.name.empty() && CorpusFileExists("modules/" + m.name)) modules.push_back(m);
  }
  return modules;
}

}  // namespace unkwz
