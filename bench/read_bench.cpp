// SPDX-License-Identifier: Zlib
// Reading a whole input from a pipe as both programs do, against the floor:
// the same pipe read into a buffer sized beforehand. A pipe arrives in small
// pieces and cannot be sized first, so the buffer must grow; grown badly
// (filled again before every read) it made 500 MB take 17 times as long as
// from a file. The time from a regular file is given beside (file_s).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "paired.h"
#include "whole_file.h"

namespace unkwz {
namespace {
constexpr size_t kBytes = size_t{128} << 20;

// Feeds `bytes` into a pipe from another thread while `read` takes them.
template <typename Reader>
size_t ThroughPipe(const std::vector<uint8_t> &bytes, Reader &&read) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  const size_t got = read(fds[0]);
  close(fds[0]);
  writer.join();
  return got;
}

size_t WholeFileOf(int fd) { return ReadWholeFile("/dev/fd/" + std::to_string(fd), uint64_t{1} << 32).bytes.size(); }

// The floor: read calls into room that is there already.
size_t IntoSizedBuffer(int fd, std::vector<uint8_t> &buffer) {
  size_t used = 0;
  for (ssize_t n; (n = read(fd, buffer.data() + used, buffer.size() - used)) > 0;) used += static_cast<size_t>(n);
  return used;
}

void BM_ReadPipe(benchmark::State &state) {
  std::vector<uint8_t> bytes(kBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 >> 7);
  const char *tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/unkwz-read-bench-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    state.SkipWithError("cannot write the file to read");
    return;
  }
  close(fd);
  std::vector<uint8_t> sized(kBytes + 1);
  size_t piped = 0, floor = 0;
  RunPaired(state, static_cast<double>(kBytes), [&] { piped = ThroughPipe(bytes, WholeFileOf); },
            [&] { floor = ThroughPipe(bytes, [&](int in) { return IntoSizedBuffer(in, sized); }); });
  double file_best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (ReadWholeFile(path, uint64_t{1} << 32).bytes.size() != kBytes) piped = 0;
    file_best = std::min(file_best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["file_s"] = file_best;
  unlink(path.c_str());
  if (piped != kBytes || floor != kBytes) state.SkipWithError("a read came short");
}
BENCHMARK(BM_ReadPipe)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
}  // namespace

}  // namespace unkwz
