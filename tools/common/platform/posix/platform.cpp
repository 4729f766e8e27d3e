// SPDX-License-Identifier: Zlib
// The operating system's side of the programs on POSIX systems.
#include "platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unkwz {
namespace {
// Answers questions about paths, descriptors, the terminal and the processor count with direct
// POSIX calls. LookAtPath and LookAtDescriptor each fill a struct stat and hand it to Describe,
// which sorts its mode with KindOf, so a file is described alike by name or by descriptor.
// PathInfo is written only after the stat call succeeds.
PathKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::kRegular;
  if (S_ISDIR(mode)) return PathKind::kFolder;
  if (S_ISLNK(mode)) return PathKind::kLink;
  return PathKind::kOther;
}

void Describe(const struct stat &st, PathInfo &info) {
  info.kind = KindOf(st.st_mode);
  // For a folder or link st_size is not a count of readable bytes, so it is dropped.
  info.size = info.kind == PathKind::kRegular ? static_cast<uint64_t>(st.st_size) : 0;
  info.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  // Drops the type, set-ID and sticky bits: 0104755 becomes 0755.
  info.permissions = st.st_mode & 0777;
  info.accessed = st.st_atim;
  info.modified = st.st_mtim;
}
}  // namespace

std::vector<std::string> ProgramArguments(int argc, char **argv) {
  // argc may be 0, and argv + 1 would then lie past argv + argc.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void PrepareStandardStreams() { signal(SIGPIPE, SIG_IGN); }

bool LookAtPath(const std::string &path, bool follow_links, PathInfo &info) {
  struct stat st;
  if ((follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
  Describe(st, info);
  return true;
}

bool LookAtDescriptor(int fd, PathInfo &info) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  Describe(st, info);
  return true;
}

int MakeFolder(const std::string &path) { return mkdir(path.c_str(), 0777); }

int RemoveFile(const std::string &path) { return unlink(path.c_str()); }

// Names are appended; what the vector already holds stays.
bool ListFolder(const std::string &path, std::vector<std::string> &names) {
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return true;
}

int OpenForReading(const std::string &path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

ssize_t ReadStartOfFile(const std::string &path, uint8_t *buffer, size_t size) {
  // The walk hands over links to regular files as those files.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  size_t got = 0;
  while (got < size) {
    // A read may come up short: after 100 of 512 bytes, the next asks for 412 at buffer + 100.
    const ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return static_cast<ssize_t>(got);
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

size_t TerminalWidth(int fd) {
  struct winsize size {};
  // A terminal that reports 0 columns also counts as unknown.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0) return size.ws_col;
  return 0;
}

unsigned OnlineCores() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, which the cast would turn into a huge count.
  return cores > 0 ? static_cast<unsigned>(cores) : 1;
}

}  // namespace unkwz
