// SPDX-License-Identifier: Zlib
// What both programs need of the operating system, behind one interface:
// platform/posix/ and platform/windows/ each implement it (the build takes
// one of the two). Paths and arguments are UTF-8 text everywhere above this
// layer; a call that fails returns false or -1 and sets errno, so that the
// programs' messages (strerror) read the same on every system.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
// The arguments after the program's name, as UTF-8 (Windows hands them to
// a program as UTF-16 and would lose every name outside its code page). On
// Windows, where no shell expands wildcards, "*.kwz" and "a\?.it" are
// expanded here.
std::vector<std::string> ProgramArguments(int argc, char **argv);

// Sets up the standard streams before anything is read or written: a reader
// of standard output that goes away is seen as EPIPE, not as a signal that
// ends the program; on Windows, the streams carry bytes unchanged (no CR
// added before LF) and a console shows UTF-8 names as they are.
void PrepareStandardStreams();

enum class PathKind {
  kMissing,
  kRegular,
  kFolder,
  kLink,   // only when links are not followed
  kOther,  // a device, a FIFO, a socket, a console
};

// A file, the same whichever of its names or links it is reached by.
struct FileIdentity {
  uint64_t device = 0;  // the file system (a volume's serial number on Windows)
  uint64_t node = 0;    // the file in it
  auto operator<=>(const FileIdentity &) const = default;
};

struct PathInfo {
  PathKind kind = PathKind::kMissing;
  uint64_t size = 0;  // bytes, for a regular file
  FileIdentity identity;
  // The nine permission bits. Windows has one read-only attribute: 0444
  // there for a read-only file, 0666 otherwise.
  mode_t permissions = 0;
  struct timespec accessed {}, modified {};
};

// What `path` names, the link itself or (with `follow_links`) what it leads
// to; false with errno set when it cannot be looked at.
bool LookAtPath(const std::string &path, bool follow_links, PathInfo &info);
// What an open descriptor (a file, a pipe, a console) is.
bool LookAtDescriptor(int fd, PathInfo &info);

// A folder with the usual permissions (0777 less the umask); -1 with errno
// EEXIST when something has the name already.
int MakeFolder(const std::string &path);
int RemoveFile(const std::string &path);
// The names in a folder, without "." and "..", in no order.
bool ListFolder(const std::string &path, std::vector<std::string> &names);

// Opens a file for reading bytes; -1 with errno set.
int OpenForReading(const std::string &path);
// The first `size` bytes of a file named by a folder walk (fewer where it
// ends or a read fails), without waiting on a FIFO; -1 with errno set when
// it cannot be opened.
ssize_t ReadStartOfFile(const std::string &path, uint8_t *buffer, size_t size);

// Standard input, output and error are 0, 1 and 2. On Windows standard
// error counts as a terminal only where the console takes the escape
// sequences of the progress line.
bool IsTerminal(int fd);
// Columns of the terminal on `fd`; 0 when unknown.
size_t TerminalWidth(int fd);

// Cores this process may run threads on, at least 1.
unsigned OnlineCores();

}  // namespace unkwz
