#include "input.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace unkwz {
namespace {
std::string Reason(const char *what, int error_number) { return std::string(what) + ": " + strerror(error_number); }

const char *const kTooLarge = "4 GiB or larger: too large for a KWZ file";
const char *const kIsDirectory = "is a directory (use -r to convert the KWZ files inside)";

// Reads to the end; regular files are sized first so that one read suffices.
std::string ReadDescriptor(int fd, std::vector<uint8_t> &bytes) {
  struct stat info;
  if (fstat(fd, &info) != 0) return Reason("cannot read", errno);
  if (S_ISDIR(info.st_mode)) return kIsDirectory;
  if (S_ISREG(info.st_mode)) {
    if (static_cast<uint64_t>(info.st_size) > kMaxInputSize) return kTooLarge;
    // One byte more than the size, so that the read that finds the end
    // needs no second allocation.
    bytes.reserve(static_cast<size_t>(info.st_size) + 1);
  }
  constexpr size_t kChunk = 1 << 16;
  for (;;) {
    const size_t used = bytes.size();
    if (used > kMaxInputSize) return kTooLarge;
    size_t room = bytes.capacity() > used ? bytes.capacity() - used : std::max(kChunk, used);
    // A stream is read only one byte past the limit, enough to refuse it.
    room = std::min<size_t>(room, kMaxInputSize + 1 - used);
    bytes.resize(used + room);
    const ssize_t n = read(fd, bytes.data() + used, room);
    if (n < 0) {
      bytes.resize(used);
      if (errno == EINTR) continue;
      return Reason("cannot read", errno);
    }
    bytes.resize(used + static_cast<size_t>(n));
    if (n == 0) break;
  }
  if (bytes.size() > kMaxInputSize) return kTooLarge;
  bytes.shrink_to_fit();
  return {};
}

// The start of a regular file, for the folder walk.
bool FileStartsLikeKwz(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  uint8_t start[3] = {};
  ssize_t n;
  do n = read(fd, start, sizeof start);
  while (n < 0 && errno == EINTR);
  close(fd);
  return n == 3 && StartsLikeKwz(start, 3);
}

void Walk(const std::string &folder, const std::string &subfolder, std::vector<WalkedInput> &found) {
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) {
    found.push_back({folder, true, Disposition::kFail, Reason("cannot read the directory", errno), 0, subfolder});
    return;
  }
  std::vector<std::string> names;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string path = folder.back() == '/' ? folder + name : folder + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      // Links to files are followed; links to folders are not, so no loop.
      if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    }
    if (S_ISDIR(info.st_mode)) {
      Walk(path, subfolder.empty() ? name : subfolder + "/" + name, found);
    } else if (S_ISREG(info.st_mode)) {
      if (FileStartsLikeKwz(path)) {
        found.push_back({path, true, Disposition::kConvert, {}, static_cast<uint64_t>(info.st_size), subfolder});
      } else {
        found.push_back({path, true, Disposition::kSkip, "not a KWZ file", static_cast<uint64_t>(info.st_size), subfolder});
      }
    }
  }
}
}  // namespace

bool StartsLikeKwz(const uint8_t *data, size_t size) {
  return size >= 3 && data[0] == 'K' && data[1] == 'W' && data[2] == 'Z';
}

InputFile ReadWholeInput(const std::string &path) {
  InputFile file;
  if (path == "-") {
    file.error = ReadDescriptor(STDIN_FILENO, file.bytes);
    return file;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.error = Reason("cannot read", errno);
    return file;
  }
  file.error = ReadDescriptor(fd, file.bytes);
  close(fd);
  if (!file.error.empty()) file.bytes.clear();
  return file;
}

std::vector<WalkedInput> ExpandInputs(const std::vector<std::string> &inputs, bool recursive,
                                      std::vector<std::string> &without_kwz) {
  std::vector<WalkedInput> expanded;
  for (const std::string &input : inputs) {
    struct stat info;
    const bool exists = input != "-" && stat(input.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
      if (recursive) {
        const size_t before = expanded.size();
        Walk(input, "", expanded);
        bool any = false;
        for (size_t i = before; i < expanded.size(); ++i) any = any || expanded[i].disposition == Disposition::kConvert;
        if (!any) without_kwz.push_back(input);
      } else {
        expanded.push_back({input, false, Disposition::kSkip, kIsDirectory, 0, {}});
      }
      continue;
    }
    const uint64_t size = exists && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
    expanded.push_back({input, false, Disposition::kConvert, {}, size, {}});
  }
  return expanded;
}

}  // namespace unkwz
