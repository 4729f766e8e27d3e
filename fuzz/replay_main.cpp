// SPDX-License-Identifier: Zlib
// Runs inputs through a fuzz target's LLVMFuzzerTestOneInput without
// libFuzzer, so that ordinary builds (any compiler, with or without the
// sanitizers) replay the corpus and the regression inputs.
//
//   fuzz_replay_TARGET PATH...   (files, or directories of files)
//
// Files whose names begin with '.' are passed over. A path that does not
// exist is an error. A property failure aborts, naming the input first.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {
namespace fs = std::filesystem;

bool Collect(const fs::path &path, std::vector<fs::path> &inputs) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    std::vector<fs::path> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(path, error)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return !error;
  }
  if (fs::is_regular_file(path, error)) {
    inputs.push_back(path);
    return true;
  }
  return false;
}

bool Replay(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A heap block of exactly the input's size, as libFuzzer passes it.
  std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  std::fprintf(stderr, "replaying %s\n", path.string().c_str());
  LLVMFuzzerTestOneInput(data.get(), bytes.size());
  return true;
}
}  // namespace

int main(int argc, char **argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!Collect(argv[i], inputs)) {
      std::fprintf(stderr, "%s: no such file or directory\n", argv[i]);
      return 1;
    }
  }
  for (const fs::path &input : inputs) {
    if (!Replay(input)) {
      std::fprintf(stderr, "%s: cannot read\n", input.string().c_str());
      return 1;
    }
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
