#include "safe_output.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "naming.h"

namespace unkwz {
namespace {
// The temporary files that exist right now. A file is created and entered
// under the lock, and leaves it (renamed or removed) under the lock, so the
// cleanup that holds the lock sees every one of them and no half-done rename.
struct TemporaryFiles {
  std::mutex lock;
  std::set<std::string> paths;
};

TemporaryFiles &Temporaries() {
  static TemporaryFiles files;
  return files;
}

mode_t NewFileMode() {
  // umask can only be read by setting it; this runs once, while the signal
  // thread is the only other thread, before any file is created.
  static const mode_t mode = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::atomic<bool> g_interrupt_taken{false};

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// Runs with the temporary-file lock held, which it never gives back.
[[noreturn]] void RemoveTemporariesAndExit(int signal_number) {
  for (const std::string &path : Temporaries().paths) unlink(path.c_str());
  _exit(128 + signal_number);
}

void WaitForInterrupts(sigset_t signals, void (*on_interrupt)()) {
  int signal_number = 0;
  while (sigwait(&signals, &signal_number) != 0) {
  }
  g_interrupt_taken = true;
  if (on_interrupt != nullptr) on_interrupt();
  Temporaries().lock.lock();  // held until the end: no new temporary file, no rename
  RemoveTemporariesAndExit(signal_number);
}

bool IsNoReplaceUnsupported(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

// Gives `temp` the name `path` unless a file has that name already. Runs under
// the temporary-file lock; on success `temp` no longer exists.
int RenameNoReplace(const std::string &temp, const std::string &path, std::set<std::string> &registered) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!IsNoReplaceUnsupported(errno)) return -1;
#endif
  // A hard link fails when the name exists, and is atomic like a rename.
  if (link(temp.c_str(), path.c_str()) == 0) {
    unlink(temp.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) return -1;
  // A file system without hard links: claim the name with an empty file of
  // our own, then rename over it. The empty file is registered, so an
  // interruption cannot leave it behind.
  const int claim = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode());
  if (claim < 0) return -1;
  close(claim);
  registered.insert(path);
  const int renamed = rename(temp.c_str(), path.c_str());
  const int saved = errno;
  if (renamed != 0) unlink(path.c_str());
  registered.erase(path);
  errno = saved;
  return renamed;
}

void SyncFolder(const std::string &folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the new name on disk too; a failure here loses nothing written
  close(fd);
}

WriteOutcome Failure() { return WriteOutcome{WriteError::kCannotWrite, errno}; }
}  // namespace

void StartInterruptCleanup(void (*on_interrupt)()) {
  NewFileMode();
  const sigset_t signals = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(WaitForInterrupts, signals, on_interrupt).detach();
}

int FinishInterruptCleanup(int exit_status) {
  // An interrupt that came while the work was ending still ends the program
  // as an interrupt: whichever thread takes the signal does the cleanup.
  Temporaries().lock.lock();
  const sigset_t signals = InterruptSignals();
  const timespec now{0, 0};
  const int pending = sigtimedwait(&signals, nullptr, &now);
  if (pending > 0) RemoveTemporariesAndExit(pending);
  if (g_interrupt_taken) {
    Temporaries().lock.unlock();  // the signal thread is on its way to exit
    for (;;) pause();
  }
  return exit_status;  // the lock stays held: nothing may start a file now
}

bool WriteAll(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

WriteOutcome WriteFileSafely(const std::string &path, const uint8_t *data, size_t size, bool replace) {
  const std::string folder = DirName(path);
  std::string temp = (folder == "/" ? folder : folder + "/") + ".unkwz.XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');

  TemporaryFiles &files = Temporaries();
  int fd;
  {
    std::lock_guard<std::mutex> hold(files.lock);
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Failure();
    temp = name.data();
    files.paths.insert(temp);
  }
  auto discard = [&] {
    const WriteOutcome outcome = Failure();
    std::lock_guard<std::mutex> hold(files.lock);
    unlink(temp.c_str());
    files.paths.erase(temp);
    return outcome;
  };

  if (fchmod(fd, NewFileMode()) != 0 || !WriteAll(fd, data, size) || fsync(fd) != 0) {
    const WriteOutcome outcome = discard();
    close(fd);
    return outcome;
  }
  if (close(fd) != 0) return discard();

  {
    std::lock_guard<std::mutex> hold(files.lock);
    const int renamed = replace ? rename(temp.c_str(), path.c_str()) : RenameNoReplace(temp, path, files.paths);
    if (renamed != 0) {
      const int saved = errno;
      unlink(temp.c_str());
      files.paths.erase(temp);
      if (saved == EEXIST) return WriteOutcome{WriteError::kExists, saved};
      return WriteOutcome{WriteError::kCannotWrite, saved};
    }
    files.paths.erase(temp);
  }
  SyncFolder(folder);
  return {};
}

}  // namespace unkwz
