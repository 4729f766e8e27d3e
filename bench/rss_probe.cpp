// Decodes one KWZ file in a fresh process and prints, as one JSON object,
// the input and output sizes and the resident set before the file was read
// and at its peak (VmRSS and VmHWM of /proc/self/status, in KiB). The peak
// minus the baseline is what the input and the whole decode held at most.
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
}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.kwz\n", argv[0]);
    return 2;
  }
  const long baseline = StatusKib("VmRSS");
  const int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  auto *file = static_cast<uint8_t *>(std::malloc(size));
  for (size_t done = 0; done < size;) {
    const ssize_t got = read(fd, file + done, size - done);
    if (got <= 0) {
      std::perror(argv[1]);
      return 1;
    }
    done += static_cast<size_t>(got);
  }
  close(fd);
  const long with_input = StatusKib("VmRSS");

  void *data = file;
  uint32_t length = static_cast<uint32_t>(size);
  const int status = UNKWZ_Decode(&data, &length, 0);
  const long peak = StatusKib("VmHWM");
  std::printf("{\"status\": %d, \"input_bytes\": %zu, \"output_bytes\": %u, \"baseline_kib\": %ld, "
              "\"with_input_kib\": %ld, \"peak_kib\": %ld}\n",
              status, size, status == 0 ? length : 0u, baseline, with_input, peak);
  if (status == 0) UNKWZ_Free(data);
  std::free(file);
  return status;
}
