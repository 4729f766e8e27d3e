// SPDX-License-Identifier: Zlib
#include "safe_output.h"

#include "paths.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace unkwz {
namespace {
// The temporary files that exist right now. A file is created and entered
// while the gate is held shared, and leaves it (renamed or removed) the same
// way, so the cleanup, which holds the gate exclusively, sees every one of
// them and no half-done rename. Writers hold it shared, not one at a time:
// with a plain lock around those system calls, the threads of a batch
// queued on it. `lock` guards only the set.
struct TemporaryFiles {
  std::shared_mutex gate;
  std::mutex lock;
  std::set<std::string> paths;
};

void Register(TemporaryFiles &files, const std::string &path) {
  std::lock_guard<std::mutex> hold(files.lock);
  files.paths.insert(path);
}

void Unregister(TemporaryFiles &files, const std::string &path) {
  std::lock_guard<std::mutex> hold(files.lock);
  files.paths.erase(path);
}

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
std::atomic<NamingWay> g_naming_way{NamingWay::kBest};

// The program's name in temporary file names; set before any thread starts.
const char *g_program = "unkwz";

std::string TemporaryName(const std::string &folder, const std::string &tail) {
  return (folder == "/" ? folder : folder + "/") + "." + g_program + "." + tail;
}

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// Runs with the gate held exclusively, which it never gives back.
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
  Temporaries().gate.lock();  // held until the end: no new temporary file, no rename
  RemoveTemporariesAndExit(signal_number);
}

bool IsNoReplaceUnsupported(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

// Gives `temp` the name `path` unless a file has that name already. Runs with
// the gate held; on success `temp` no longer exists.
int RenameNoReplace(const std::string &temp, const std::string &path, TemporaryFiles &files) {
  const NamingWay way = g_naming_way;
#ifdef RENAME_NOREPLACE
  if (way <= NamingWay::kNamedTemporary) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!IsNoReplaceUnsupported(errno)) return -1;
  }
#endif
  // A hard link fails when the name exists, and is atomic like a rename.
  if (way <= NamingWay::kHardLink) {
    if (link(temp.c_str(), path.c_str()) == 0) {
      unlink(temp.c_str());
      return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) return -1;
  }
  // A file system without hard links: claim the name with an empty file of
  // our own, then rename over it. The empty file is registered, so an
  // interruption cannot leave it behind.
  const int claim = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode());
  if (claim < 0) return -1;
  close(claim);
  Register(files, path);
  const int renamed = rename(temp.c_str(), path.c_str());
  const int saved = errno;
  if (renamed != 0) unlink(path.c_str());
  Unregister(files, path);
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

// The gate, shared. Once an interrupt is taken no writer goes on (the
// process is about to exit), so that one waiting for the gate exclusively
// is not kept out by writers that keep coming.
std::shared_lock<std::shared_mutex> EnterGate(TemporaryFiles &files) {
  std::shared_lock<std::shared_mutex> pass(files.gate);
  if (g_interrupt_taken) {
    pass.unlock();
    for (;;) pause();
  }
  return pass;
}
}  // namespace

void ForceNamingWayForTesting(NamingWay way) { g_naming_way = way; }

void StartInterruptCleanup(const char *program, void (*on_interrupt)()) {
  g_program = program;
  NewFileMode();
  const sigset_t signals = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(WaitForInterrupts, signals, on_interrupt).detach();
}

int FinishInterruptCleanup(int exit_status) {
  // An interrupt that came while the work was ending still ends the program
  // as an interrupt: whichever thread takes the signal does the cleanup.
  Temporaries().gate.lock();
  const sigset_t signals = InterruptSignals();
  const timespec now{0, 0};
  const int pending = sigtimedwait(&signals, nullptr, &now);
  if (pending > 0) RemoveTemporariesAndExit(pending);
  if (g_interrupt_taken) {
    Temporaries().gate.unlock();  // the signal thread is on its way to exit
    for (;;) pause();
  }
  return exit_status;  // the gate stays held: nothing may start a file now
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

namespace {
bool ApplyLook(int fd, const FileLook &look) {
  if (!look.known) return fchmod(fd, NewFileMode()) == 0;
  const struct timespec times[2] = {look.accessed, look.modified};
  // A mode the owner could not set on a file of their own cannot happen; a
  // time that cannot be set (a file system without them) is no failure.
  if (fchmod(fd, look.permissions) != 0) return false;
  futimens(fd, times);
  return true;
}

bool WriteAndFlush(int fd, const uint8_t *data, size_t size, const FileLook &look) {
  return WriteAll(fd, data, size) && ApplyLook(fd, look) && fsync(fd) == 0;
}

#ifdef O_TMPFILE
enum class Anonymous { kDone, kUnsupported, kFailed };

// The module as a file without a name until it is complete: linkat gives it
// the name (and fails when the name exists), so an interruption of any kind
// leaves nothing. Replacing links it under a temporary name first and
// renames that over the old file.
Anonymous WriteAnonymously(const std::string &folder, const std::string &path, const uint8_t *data, size_t size,
                           bool replace, const FileLook &look, WriteOutcome &outcome) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) return Anonymous::kUnsupported;
    outcome = Failure();
    return Anonymous::kFailed;
  }
  if (!WriteAndFlush(fd, data, size, look)) {
    outcome = Failure();
    close(fd);
    return Anonymous::kFailed;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  TemporaryFiles &files = Temporaries();
  std::lock_guard<std::mutex> hold(files.lock);
  int linked;
  if (!replace) {
    linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    std::string temp;
    for (unsigned attempt = 0;; ++attempt) {
      temp = TemporaryName(folder, std::to_string(getpid()) + "." + std::to_string(fd) + "." + std::to_string(attempt));
      linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
      if (linked == 0 || errno != EEXIST || attempt > 100) break;
    }
    if (linked == 0) {
      linked = rename(temp.c_str(), path.c_str());
      if (linked != 0) {
        const int saved = errno;
        unlink(temp.c_str());
        errno = saved;
      }
    }
  }
  const int saved = errno;
  close(fd);
  if (linked != 0) {
    // No /proc: the ordinary way works everywhere.
    if (saved == ENOENT && access("/proc/self/fd", F_OK) != 0) return Anonymous::kUnsupported;
    outcome = WriteOutcome{saved == EEXIST ? WriteError::kExists : WriteError::kCannotWrite, saved};
    return Anonymous::kFailed;
  }
  return Anonymous::kDone;
}
#endif
}  // namespace

WriteOutcome WriteFileSafely(const std::string &path, const uint8_t *data, size_t size, bool replace,
                             const FileLook &look) {
  const std::string folder = DirName(path);
#ifdef O_TMPFILE
  if (g_naming_way == NamingWay::kBest) {
    WriteOutcome outcome;
    switch (WriteAnonymously(folder, path, data, size, replace, look, outcome)) {
      case Anonymous::kDone: SyncFolder(folder); return {};
      case Anonymous::kFailed: return outcome;
      case Anonymous::kUnsupported: break;
    }
  }
#endif
  std::string temp = TemporaryName(folder, "XXXXXX");
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');

  TemporaryFiles &files = Temporaries();
  int fd;
  {
    std::shared_lock<std::shared_mutex> pass = EnterGate(files);
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Failure();
    temp = name.data();
    Register(files, temp);
  }
  auto discard = [&] {
    const WriteOutcome outcome = Failure();
    std::shared_lock<std::shared_mutex> pass = EnterGate(files);
    unlink(temp.c_str());
    Unregister(files, temp);
    return outcome;
  };

  if (!WriteAndFlush(fd, data, size, look)) {
    const WriteOutcome outcome = discard();
    close(fd);
    return outcome;
  }
  if (close(fd) != 0) return discard();

  {
    std::shared_lock<std::shared_mutex> pass = EnterGate(files);
    const int renamed = replace ? rename(temp.c_str(), path.c_str()) : RenameNoReplace(temp, path, files);
    if (renamed != 0) {
      const int saved = errno;
      unlink(temp.c_str());
      Unregister(files, temp);
      if (saved == EEXIST) return WriteOutcome{WriteError::kExists, saved};
      return WriteOutcome{WriteError::kCannotWrite, saved};
    }
    Unregister(files, temp);
  }
  SyncFolder(folder);
  return {};
}

WriteOutcome WriteIntoExisting(const std::string &path, const uint8_t *data, size_t size) {
  // No O_CREAT: the file is there, and is never made; no O_TRUNC: a device
  // or a pipe has nothing to cut.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Failure();
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    // It became a regular file after it was looked at: not ours to write.
    close(fd);
    return WriteOutcome{WriteError::kExists, EEXIST};
  }
  if (!WriteAll(fd, data, size)) {
    const WriteOutcome outcome = Failure();
    close(fd);
    return outcome;
  }
  if (close(fd) != 0 && errno != EINTR) return Failure();
  return {};
}

void EndOnClosedPipe() {
  Temporaries().lock.lock();  // held until the end: no new temporary file
  for (const std::string &path : Temporaries().paths) unlink(path.c_str());
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

}  // namespace unkwz
