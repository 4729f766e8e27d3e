// SPDX-License-Identifier: Zlib
#include "whole_file.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "platform.h"

namespace unkwz {
namespace {
// A buffer that grows by doubling and zero-fills each byte of capacity once:
// `used` bytes hold data, the rest of `bytes` is room to read into.
struct GrowingBuffer {
  std::vector<uint8_t> &bytes;
  WholeFile &file;
  size_t used = 0;

  void MakeRoom(size_t wanted) {
    if (bytes.size() - used >= wanted) return;
    const size_t target = std::max(used + wanted, bytes.size() * 2);
    if (target > bytes.capacity()) file.copied += used;
    file.zero_filled += target - bytes.size();
    bytes.resize(target);
  }
};

// Reads up to `room` bytes into the buffer; false on an error (kept in file).
bool ReadSome(int fd, GrowingBuffer &buffer, size_t room, bool &at_end) {
  buffer.MakeRoom(room);
  for (;;) {
    const ssize_t n = read(fd, buffer.bytes.data() + buffer.used, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      buffer.file.error_number = errno;
      return false;
    }
    buffer.used += static_cast<size_t>(n);
    at_end = n == 0;
    return true;
  }
}

// Reads to the end; regular files are sized first so that one buffer
// suffices. The first bytes are read and checked before anything else.
void ReadDescriptor(int fd, uint64_t max_size, const StartCheck *start, WholeFile &file) {
  PathInfo info;
  if (!LookAtDescriptor(fd, info)) {
    file.error_number = errno;
    return;
  }
  if (info.kind == PathKind::kFolder) {
    file.is_directory = true;
    return;
  }
  GrowingBuffer buffer{file.bytes, file};
  if (info.kind == PathKind::kRegular) {
    if (info.size > max_size) {
      file.too_large = true;
      return;
    }
    // One byte more than the size, so that the read that finds the end
    // needs no growth.
    buffer.MakeRoom(static_cast<size_t>(info.size) + 1);
  }
  bool at_end = false;
  if (start != nullptr && start->length > 0) {
    while (!at_end && buffer.used < start->length)
      if (!ReadSome(fd, buffer, start->length - buffer.used, at_end)) return;
    file.refused = start->check(file.bytes.data(), buffer.used);
    if (!file.refused.empty()) return;
  }
  constexpr size_t kChunk = 1 << 16;
  while (!at_end && buffer.used <= max_size) {
    // The room left, or as much again as is held once it is full.
    size_t room = buffer.bytes.size() - buffer.used;
    if (room == 0) room = std::max(kChunk, buffer.used);
    // A stream is read only one byte past the limit, enough to refuse it.
    room = static_cast<size_t>(std::min<uint64_t>(room, max_size + 1 - buffer.used));
    if (!ReadSome(fd, buffer, room, at_end)) return;
  }
  file.bytes.resize(buffer.used);
  if (file.bytes.size() > max_size) {
    file.too_large = true;
    return;
  }
  if (file.bytes.capacity() - file.bytes.size() > kChunk) {
    file.copied += file.bytes.size();
    file.bytes.shrink_to_fit();
  }
}
}  // namespace

WholeFile ReadWholeFile(const std::string &path, uint64_t max_size, const StartCheck *start) {
  WholeFile file;
  if (path == "-") {
    ReadDescriptor(STDIN_FILENO, max_size, start, file);
  } else {
    const int fd = OpenForReading(path);
    if (fd < 0) {
      file.error_number = errno;
      return file;
    }
    ReadDescriptor(fd, max_size, start, file);
    close(fd);
  }
  if (!file.ok()) {
    file.bytes.clear();
    file.bytes.shrink_to_fit();
  }
  return file;
}

}  // namespace unkwz
