// SPDX-License-Identifier: Zlib
#include "whole_file.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "platform.h"

namespace unkwz {
namespace {
// Reads to the end; regular files are sized first so that one read suffices.
void ReadDescriptor(int fd, uint64_t max_size, WholeFile &file) {
  std::vector<uint8_t> &bytes = file.bytes;
  PathInfo info;
  if (!LookAtDescriptor(fd, info)) {
    file.error_number = errno;
    return;
  }
  if (info.kind == PathKind::kFolder) {
    file.is_directory = true;
    return;
  }
  if (info.kind == PathKind::kRegular) {
    if (info.size > max_size) {
      file.too_large = true;
      return;
    }
    // One byte more than the size, so that the read that finds the end
    // needs no second allocation.
    bytes.reserve(static_cast<size_t>(info.size) + 1);
  }
  constexpr size_t kChunk = 1 << 16;
  for (;;) {
    const size_t used = bytes.size();
    if (used > max_size) break;
    size_t room = bytes.capacity() > used ? bytes.capacity() - used : std::max(kChunk, used);
    // A stream is read only one byte past the limit, enough to refuse it.
    room = static_cast<size_t>(std::min<uint64_t>(room, max_size + 1 - used));
    bytes.resize(used + room);
    const ssize_t n = read(fd, bytes.data() + used, room);
    if (n < 0) {
      bytes.resize(used);
      if (errno == EINTR) continue;
      file.error_number = errno;
      return;
    }
    bytes.resize(used + static_cast<size_t>(n));
    if (n == 0) break;
  }
  if (bytes.size() > max_size) {
    file.too_large = true;
    return;
  }
  bytes.shrink_to_fit();
}
}  // namespace

WholeFile ReadWholeFile(const std::string &path, uint64_t max_size) {
  WholeFile file;
  if (path == "-") {
    ReadDescriptor(STDIN_FILENO, max_size, file);
  } else {
    const int fd = OpenForReading(path);
    if (fd < 0) {
      file.error_number = errno;
      return file;
    }
    ReadDescriptor(fd, max_size, file);
    close(fd);
  }
  if (!file.ok()) {
    file.bytes.clear();
    file.bytes.shrink_to_fit();
  }
  return file;
}

}  // namespace unkwz
