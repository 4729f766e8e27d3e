// SPDX-License-Identifier: Zlib
// Writing outputs so that nothing is lost: a module appears under its name
// only when it is complete and on disk, an existing file is replaced only
// when the user asked for it, and an interrupted run leaves no partial file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace unkwz {
// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every
// thread it starts later) and starts a thread that waits for them: it removes
// every temporary file still in progress and ends the program with status
// 128 + the signal number (130 for Ctrl-C). Call once, before any other
// thread starts. `on_interrupt` runs first (to clear a progress line); it may
// be none. `program` names the temporary files (".unkwz.XXXXXX"), so that
// one left by a crash tells who made it; it must outlive the program's work.
// On Windows a console control handler takes Ctrl-C, Ctrl-Break and the
// closing of the console the same way, and the status is the one Windows
// gives a program that Ctrl-C ends (STATUS_CONTROL_C_EXIT).
void StartInterruptCleanup(const char *program, void (*on_interrupt)());

// Called with the exit status once the work is done: an interrupt already
// received ends the program as an interrupt (128 + signal, or
// STATUS_CONTROL_C_EXIT on Windows); otherwise the
// status is returned and no temporary file can be started any more.
int FinishInterruptCleanup(int exit_status);

enum class WriteError { kNone, kExists, kCannotWrite };

struct WriteOutcome {
  WriteError error = WriteError::kNone;
  int error_number = 0;  // errno of a kCannotWrite
};

// What the new file takes over from its input, as gzip and zstd do.
struct FileLook {
  bool known = false;      // false: mode 0666 less the umask, the current time
  mode_t permissions = 0;  // the permission bits
  struct timespec accessed {}, modified {};
};

// Writes `size` bytes to `path` through a temporary file in the same folder,
// flushed to disk before it takes the name. Where the file system allows, the
// temporary file has no name at all until it is complete (O_TMPFILE), so not
// even SIGKILL leaves a partial file. Without `replace` a file that exists
// under the name, even one created while this one was written, is kept and
// the result is kExists. The new file gets `look`'s permissions and times.
// On Windows the temporary file is flushed with FlushFileBuffers and named
// with MoveFileExW, and the owner's write bit decides the read-only
// attribute.
WriteOutcome WriteFileSafely(const std::string &path, const uint8_t *data, size_t size, bool replace,
                             const FileLook &look);

// For the tests: the way WriteFileSafely gives a new file its name, forced,
// so that every fallback runs (and is checked) on a system where the first
// way works. Each one falls back to the next when the file system cannot.
enum class NamingWay {
  kBest,             // POSIX: a file without a name (O_TMPFILE), linked in
  kNamedTemporary,   // a named temporary file, renamed without replacing
  kHardLink,         // ... given the name by a hard link (no renameat2)
  kClaimedName,      // ... renamed over an empty file of our own (no links)
};
// Windows has one way (MoveFileExW) and takes no other.
void ForceNamingWayForTesting(NamingWay way);

// Writes into an existing file that is not a regular file (a device, a FIFO,
// a terminal): directly, with no temporary file and no rename, since such a
// file is never replaced.
WriteOutcome WriteIntoExisting(const std::string &path, const uint8_t *data, size_t size);

// The reader of standard output (or of a FIFO) went away: like cat and gzip,
// end quietly, as if by SIGPIPE, after removing the temporary files.
[[noreturn]] void EndOnClosedPipe();

// Writes all bytes to a descriptor (standard output); false with errno set.
bool WriteAll(int fd, const uint8_t *data, size_t size);

}  // namespace unkwz
