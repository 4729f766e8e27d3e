// SPDX-License-Identifier: Zlib
// Safe output on Windows: the module is written to a temporary file in the
// target folder, flushed (FlushFileBuffers), and only then given its name
// by MoveFileExW, which refuses an existing name unless told to replace it.
// Ctrl-C, Ctrl-Break and closing the console remove the temporary files
// that exist at that moment.
#include "safe_output.h"

#include <windows.h>

#include <errno.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "paths.h"
#include "platform.h"
#include "wide.h"

namespace unkwz {
namespace {
// The temporary files that exist right now, by their wide paths. The lock is
// held while one is created, renamed or removed, and the interrupt takes it
// for good: it then sees every temporary file and no half-done rename.
struct TemporaryFiles {
  std::mutex lock;
  std::set<std::wstring> paths;
};

TemporaryFiles &Temporaries() {
  static TemporaryFiles files;
  return files;
}

const char *g_program = "unkwz";
void (*g_on_interrupt)() = nullptr;
std::atomic<bool> g_interrupt_taken{false};
std::atomic<unsigned> g_temporary_count{0};

// A temporary file may already be read-only (the input's look), which
// DeleteFileW refuses. One deleted while it is still open (the writer may
// be in the middle of it) is gone once the process ends and its handles
// close.
void DeleteTemporary(const std::wstring &path) {
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

// Runs with the lock held, which it never gives back.
[[noreturn]] void RemoveTemporariesAndExit(UINT status) {
  for (const std::wstring &path : Temporaries().paths) DeleteTemporary(path);
  std::fflush(stderr);
  ExitProcess(status);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  g_interrupt_taken = true;
  if (g_on_interrupt != nullptr) g_on_interrupt();
  Temporaries().lock.lock();  // held until the end: no new temporary file, no rename
  // The status Windows gives a console program that Ctrl-C ends.
  RemoveTemporariesAndExit(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

WriteOutcome Failure() {
  SetErrnoFromLastError();
  return WriteOutcome{WriteError::kCannotWrite, errno};
}

bool WriteHandle(HANDLE handle, const uint8_t *data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

// The temporary file, created under a name of its own; the lock is held.
HANDLE CreateTemporary(const std::string &folder, std::wstring &temp) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(".") + g_program + "." + std::to_string(GetCurrentProcessId()) + "." +
                             std::to_string(g_temporary_count++);
    temp = WidePath(JoinPath(folder, name));
    // Shared for deletion: the interrupt removes it even while it is written.
    const HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

void Discard(const std::wstring &temp) {
  const DWORD saved = GetLastError();
  std::lock_guard<std::mutex> hold(Temporaries().lock);
  DeleteTemporary(temp);
  Temporaries().paths.erase(temp);
  SetLastError(saved);
}
}  // namespace

void ForceNamingWayForTesting(NamingWay) {}

void StartInterruptCleanup(const char *program, void (*on_interrupt)()) {
  g_program = program;
  g_on_interrupt = on_interrupt;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int FinishInterruptCleanup(int exit_status) {
  Temporaries().lock.lock();  // held: nothing may start a file now
  if (g_interrupt_taken) {
    // The handler is on its way to end the program.
    Temporaries().lock.unlock();
    for (;;) Sleep(INFINITE);
  }
  return exit_status;
}

bool WriteAll(int fd, const uint8_t *data, size_t size) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  if (WriteHandle(handle, data, size)) return true;
  SetErrnoFromLastError();
  return false;
}

WriteOutcome WriteFileSafely(const std::string &path, const uint8_t *data, size_t size, bool replace,
                             const FileLook &look) {
  TemporaryFiles &files = Temporaries();
  std::wstring temp;
  HANDLE handle;
  {
    std::lock_guard<std::mutex> hold(files.lock);
    handle = CreateTemporary(DirName(path), temp);
    if (handle == INVALID_HANDLE_VALUE) return Failure();
    files.paths.insert(temp);
  }
  bool written = WriteHandle(handle, data, size);
  if (written && look.known) {
    // A time that cannot be set (a file system without them) is no failure.
    const FILETIME accessed = FileTimeOf(look.accessed), modified = FileTimeOf(look.modified);
    SetFileTime(handle, nullptr, &accessed, &modified);
  }
  written = written && FlushFileBuffers(handle);
  const DWORD saved = GetLastError();
  CloseHandle(handle);
  SetLastError(saved);
  if (!written) {
    Discard(temp);
    return Failure();
  }
  // Windows keeps one permission: a read-only input gives a read-only module.
  if (look.known && (look.permissions & 0200) == 0 && !SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_READONLY)) {
    Discard(temp);
    return Failure();
  }
  std::lock_guard<std::mutex> hold(files.lock);
  const DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(temp.c_str(), WidePath(path).c_str(), how)) {
    const DWORD error = GetLastError();
    DeleteTemporary(temp);
    files.paths.erase(temp);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return WriteOutcome{WriteError::kExists, EEXIST};
    SetLastError(error);
    return Failure();
  }
  files.paths.erase(temp);
  return {};
}

WriteOutcome WriteIntoExisting(const std::string &path, const uint8_t *data, size_t size) {
  // OPEN_EXISTING: a device (NUL, CON) or a named pipe is there, never made.
  const HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failure();
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    // It became a file after it was looked at: not ours to write.
    CloseHandle(handle);
    return WriteOutcome{WriteError::kExists, EEXIST};
  }
  const bool written = WriteHandle(handle, data, size);
  const WriteOutcome outcome = written ? WriteOutcome{} : Failure();
  CloseHandle(handle);
  return outcome;
}

void EndOnClosedPipe() {
  Temporaries().lock.lock();  // held until the end: no new temporary file
  // Windows has no SIGPIPE: the status a shell gives a program it ended.
  RemoveTemporariesAndExit(128 + 13);
}

}  // namespace unkwz
