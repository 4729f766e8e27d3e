#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <cerrno>
#include <cstring>

namespace unkwz {
namespace {
bool HasModuleExtension(const std::string &name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "it" || ext == "xm" || ext == "s3m" || ext == "mod" || ext == "mtm";
}

void Walk(const std::string &dir, std::vector<PackInput> &out) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) {
    out.push_back({dir, std::string("cannot list: ") + std::strerror(errno)});
    return;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) Walk(path, out);
    else if (S_ISREG(st.st_mode) && HasModuleExtension(name)) out.push_back({path, ""});
  }
}

// The temporary files being written, for the interrupt thread to remove.
std::mutex temp_lock;
std::set<std::string> temp_files;

void TrackTemp(const std::string &path, bool add) {
  std::lock_guard<std::mutex> guard(temp_lock);
  if (add) temp_files.insert(path);
  else temp_files.erase(path);
}

std::string Folder(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}
}  // namespace

std::vector<PackInput> ExpandPackInputs(const std::vector<std::string> &paths, bool recursive) {
  std::vector<PackInput> out;
  for (const std::string &path : paths) {
    struct stat st;
    if (path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (recursive) Walk(path, out);
      else out.push_back({path, "is a folder (use -r to pack the modules in it)"});
      continue;
    }
    out.push_back({path, ""});
  }
  return out;
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->clear();
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      if (fd != STDIN_FILENO) close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + n);
    if (bytes->size() > 0x7FFFFFFFu) {
      *error = "larger than 2 GB";
      if (fd != STDIN_FILENO) close(fd);
      return false;
    }
  }
  if (fd != STDIN_FILENO) close(fd);
  return true;
}

std::string KwzName(const std::string &input, const std::string &dir) {
  const size_t slash = input.rfind('/');
  std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot != 0) base = base.substr(0, dot);
  base += ".kwz";
  if (!dir.empty()) return dir + (dir.back() == '/' ? "" : "/") + base;
  return slash == std::string::npos ? base : input.substr(0, slash + 1) + base;
}

bool WriteToFd(int fd, const std::vector<uint8_t> &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

WriteResult WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, bool replace,
                                std::string *error) {
  if (!replace && access(path.c_str(), F_OK) == 0) return WriteResult::kExists;
  std::string temp = Folder(path) + "/.kwzpack-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = std::strerror(errno);
    return WriteResult::kFailed;
  }
  temp = name.data();
  TrackTemp(temp, true);
  // mkstemp makes the file 0600; a new output gets 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const bool written = WriteToFd(fd, bytes) && fsync(fd) == 0;
  const int write_errno = errno;
  if (close(fd) != 0 || !written) {
    *error = std::strerror(written ? errno : write_errno);
    unlink(temp.c_str());
    TrackTemp(temp, false);
    return WriteResult::kFailed;
  }
  // link() refuses an existing name, so a file that appeared meanwhile is kept.
  const int linked = replace ? rename(temp.c_str(), path.c_str()) : link(temp.c_str(), path.c_str());
  const int link_errno = errno;
  if (!replace) unlink(temp.c_str());
  if (linked != 0 && replace) unlink(temp.c_str());
  TrackTemp(temp, false);
  if (linked != 0) {
    if (link_errno == EEXIST) return WriteResult::kExists;
    *error = std::strerror(link_errno);
    return WriteResult::kFailed;
  }
  return WriteResult::kDone;
}

bool MakeFolders(const std::string &path, std::string *error) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = part + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = path + ": not a folder";
    return false;
  }
  return true;
}

void StartInterruptCleanup() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) return;
    {
      std::lock_guard<std::mutex> guard(temp_lock);
      for (const std::string &path : temp_files) unlink(path.c_str());
    }
    _exit(128 + signal_number);
  }).detach();
}

}  // namespace unkwz
