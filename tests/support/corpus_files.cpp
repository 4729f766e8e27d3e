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
  // A variable set to nothing counts as unset; otherwise "manifest.tsv" would become
  // "/manifest.tsv", at the root of the file system.
  if (other != nullptr && other[0] != '\0') return std::string(other) + "/" + relative;
  return std::string(UNKWZ_SOURCE_DIR) + "/tests/data/corpus/" + relative;
}

bool CorpusFileExists(const std::string &relative) { return std::ifstream(CorpusPath(relative)).good(); }

std::vector<uint8_t> ReadCorpusFile(const std::string &relative) {
  std::ifstream in(CorpusPath(relative), std::ios::binary);
  // A file that cannot be opened leaves the stream failed, so the result is empty, just as for an
  // empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::vector<std::string>> ReadManifestRows(const std::string &path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    // A tab at the end of a line adds no empty field: "a\tb\t" gives two fields, and a blank line
    // gives a row of none.
    for (std::string field; std::getline(fields, field, '\t');) row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

std::vector<CorpusModule> CorpusModules() {
  std::vector<CorpusModule> modules;
  for (std::vector<std::string> &row : ReadManifestRows(CorpusPath("manifest.tsv"))) {
    // Rows can be shorter than four fields, so pad them before indexing; further columns are
    // dropped.
    row.resize(4);
    CorpusModule m{row[0], row[1], row[2], row[3]};
    if (!m.name.empty() && CorpusFileExists("modules/" + m.name)) modules.push_back(m);
  }
  return modules;
}

}  // namespace unkwz
