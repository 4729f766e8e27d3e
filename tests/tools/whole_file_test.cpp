// SPDX-License-Identifier: Zlib
// Reading an input whole: the work done beyond the read calls (bytes
// zero-filled, bytes moved as the buffer grows) stays in proportion to the
// input from a pipe as from a file, and a look at the first bytes refuses
// an input that is not wanted before the rest is read.
#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tools/cli_harness.h"
#include "whole_file.h"

namespace unkwz {
namespace {
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

#ifndef _WIN32
// Reads `bytes` through a pipe fed by another thread in pieces of `piece`.
WholeFile ReadThroughPipe(const std::vector<uint8_t> &bytes, size_t piece, const StartCheck *start = nullptr) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fds[1], bytes.data() + at, std::min(piece, bytes.size() - at));
      if (n <= 0) break;  // the reader stopped early
      at += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  WholeFile file = ReadWholeFile("/dev/fd/" + std::to_string(fds[0]), 1u << 30, start);
  close(fds[0]);
  writer.join();
  return file;
}
#endif

// The old reader zero-filled the whole spare room again before every read:
// for 16 MiB arriving 4 KiB at a time, gigabytes. Doubling fills each byte
// of capacity once and moves each byte at most about twice.
TEST(WholeFile, APipeIsReadInLinearWork) {
#ifdef _WIN32
  GTEST_SKIP() << "pipes are opened by name through /dev/fd, which Windows has not";
#else
  for (const size_t size : {size_t{1} << 20, size_t{16} << 20}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> bytes = Pattern(size);
    const WholeFile file = ReadThroughPipe(bytes, 4096);
    ASSERT_TRUE(file.ok()) << file.error_number;
    EXPECT_EQ(file.bytes, bytes);
    EXPECT_LE(file.zero_filled, 2 * size + (1 << 16));
    EXPECT_LE(file.copied, 3 * size);
  }
#endif
}

// A regular file is sized first: one buffer, filled once, never moved.
TEST(WholeFile, ARegularFileTakesOneBuffer) {
  ScratchDir dir;
  const std::vector<uint8_t> bytes = Pattern(3 << 20);
  WriteBytes(dir / "input", bytes);
  const WholeFile file = ReadWholeFile(dir / "input", 1u << 30);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.bytes, bytes);
  EXPECT_EQ(file.zero_filled, bytes.size() + 1);
  EXPECT_EQ(file.copied, 0u);
}

// /dev/zero never ends: refused on its first bytes, with almost nothing read.
TEST(WholeFile, TheFirstBytesAreCheckedBeforeTheRestIsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "/dev/zero and pipes through /dev/fd, which Windows has not";
#else
  StartCheck kwz;
  kwz.length = 4;
  size_t seen = 0;
  kwz.check = [&](const uint8_t *data, size_t size) -> std::string {
    seen = size;
    return size >= 3 && data[0] == 'K' && data[1] == 'W' && data[2] == 'Z' ? "" : "not a KWZ file";
  };
  // (A limit of 64 MiB keeps a reader that ignores the check from taking gigabytes.)
  const WholeFile zero = ReadWholeFile("/dev/zero", uint64_t{64} << 20, &kwz);
  EXPECT_EQ(zero.refused, "not a KWZ file");
  EXPECT_FALSE(zero.ok());
  EXPECT_EQ(seen, 4u);
  EXPECT_LE(zero.zero_filled, 4u);

  // Through a pipe that delivers one byte at a time the check still gets
  // all it asked for, and what passes it is read to the end.
  std::vector<uint8_t> accepted = Pattern(100000);
  accepted[0] = 'K', accepted[1] = 'W', accepted[2] = 'Z';
  const WholeFile piped = ReadThroughPipe(accepted, 1, &kwz);
  EXPECT_TRUE(piped.ok());
  EXPECT_EQ(seen, 4u);
  EXPECT_EQ(piped.bytes, accepted);
  // A shorter input is checked with what there is.
  const WholeFile tiny = ReadThroughPipe({'K', 'W'}, 1, &kwz);
  EXPECT_EQ(seen, 2u);
  EXPECT_EQ(tiny.refused, "not a KWZ file");
#endif
}
}  // namespace

}  // namespace unkwz
