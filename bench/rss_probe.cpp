// SPDX-License-Identifier: Zlib
// Decodes one KWZ file in a fresh process and prints, as one JSON object,
// the input and output sizes and the resident set before the file was read
// and at its peak (VmRSS and VmHWM of /proc/self/status, in KiB). The peak
// minus the baseline is what the input and the whole decode held at most.
//
// A first decode of WARMUP.kwz, a small song of the same kind, brings in the
// pages of program code the decode runs, so that they are part of the
// baseline rather than counted as memory the decode holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unkwz.h"

namespace {
long StatusKib(const char *field) {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::strtol(line + n + 1, nullptr, 10);
  }
  std::fclose(f);
  return value;
}

struct Measurement {
  size_t input_bytes;
  uint32_t output_bytes;
  long baseline_kib, with_input_kib, peak_kib;
};

void Print(const Measurement &m) {
  std::printf("{\"input_bytes\": %zu, \"output_bytes\": %u, \"baseline_kib\": %ld, "
              "\"with_input_kib\": %ld, \"peak_kib\": %ld}\n",
              m.input_bytes, m.output_bytes, m.baseline_kib, m.with_input_kib, m.peak_kib);
}

// Reads the file into a heap block and decodes it as a host would; fills
// *m when given. Returns the decode result, or -1 when the file is unreadable.
int DecodeFile(const char *path, Measurement *m) {
  const long baseline = StatusKib("VmRSS");
  const int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(path);
    return -1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  auto *file = static_cast<uint8_t *>(std::malloc(size));
  for (size_t done = 0; done < size;) {
    const ssize_t got = read(fd, file + done, size - done);
    if (got <= 0) {
      std::perror(path);
      return -1;
    }
    done += static_cast<size_t>(got);
  }
  close(fd);
  const long with_input = StatusKib("VmRSS");

  void *data = file;
  uint32_t length = static_cast<uint32_t>(size);
  const int status = UNKWZ_Decode(&data, &length, 0);
  const long peak = StatusKib("VmHWM");
  if (status != 0) std::fprintf(stderr, "%s: decode result %d\n", path, status);
  if (m != nullptr) *m = Measurement{size, status == 0 ? length : 0u, baseline, with_input, peak};
  if (status == 0) UNKWZ_Free(data);
  std::free(file);
  return status;
}
}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WARMUP.kwz FILE.kwz\n", argv[0]);
    return 2;
  }
  if (DecodeFile(argv[1], nullptr) != 0) return 1;
  Measurement m;
  if (DecodeFile(argv[2], &m) != 0) return 1;
  Print(m);
  return 0;
}
