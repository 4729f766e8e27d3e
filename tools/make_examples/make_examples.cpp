// SPDX-License-Identifier: Zlib
// Writes the example KWZ files that ship in examples/: the demonstration
// tune, with synthesised samples, packed from a MOD, an XM and an IT song.
//
//   unkwz_make_examples OUTPUT_DIR
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pack/packing.h"

using namespace unkwz;

namespace {
bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}
}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const struct {
    ModuleFormat format;
    const char *name;
  } examples[] = {{ModuleFormat::kMod, "tune-mod.kwz"}, {ModuleFormat::kXm, "tune-xm.kwz"}, {ModuleFormat::kIt, "tune-it.kwz"}};
  for (const auto &example : examples) {
    const std::vector<uint8_t> kwz = PackDemoTune(example.format);
    const std::string path = std::string(argv[1]) + "/" + example.name;
    if (!WriteFile(path, kwz)) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), kwz.size());
  }
  return 0;
}
