// SPDX-License-Identifier: Zlib
// The operating system's side of the programs on Windows: UTF-16 names
// carried as UTF-8, handles described as stat describes files elsewhere.
#include "platform.h"

#include <windows.h>
#include <shellapi.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdlib>

#include "paths.h"
#include "wide.h"

namespace unkwz {
namespace {
bool DescribeHandle(HANDLE handle, PathInfo &info) {
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
      SetErrnoFromLastError();
      return false;
    }
    info = PathInfo{};
    info.kind = PathKind::kOther;  // a console, NUL, a pipe
    return true;
  }
  BY_HANDLE_FILE_INFORMATION file;
  if (!GetFileInformationByHandle(handle, &file)) {
    SetErrnoFromLastError();
    return false;
  }
  info = PathInfo{};
  if (file.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) info.kind = PathKind::kLink;
  else if (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) info.kind = PathKind::kFolder;
  else info.kind = PathKind::kRegular;
  if (info.kind == PathKind::kRegular)
    info.size = (static_cast<uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
  info.identity = {file.dwVolumeSerialNumber,
                   (static_cast<uint64_t>(file.nFileIndexHigh) << 32) | file.nFileIndexLow};
  info.permissions = (file.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  info.accessed = TimeOf(file.ftLastAccessTime);
  info.modified = TimeOf(file.ftLastWriteTime);
  return true;
}

HANDLE StandardHandle(int fd) {
  switch (fd) {
    case 0: return GetStdHandle(STD_INPUT_HANDLE);
    case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2: return GetStdHandle(STD_ERROR_HANDLE);
  }
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// cmd and PowerShell hand a program "*.kwz" as it was typed; programs
// expand it themselves. As the C runtime's own expansion does: the names in
// the folder that match, in name order, and a pattern that matches nothing
// stays as it is (and fails as a file that is not there).
void AddExpanded(const std::string &arg, std::vector<std::string> &args) {
  const size_t separator = LastPathSeparator(arg);
  const size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  if (arg.empty() || arg[0] == '-' || arg.find_first_of("*?", name_start) == std::string::npos) {
    args.push_back(arg);
    return;
  }
  std::vector<std::string> names;
  FindNames(arg, names);  // what was found before a failure still counts
  if (names.empty()) {
    args.push_back(arg);
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) args.push_back(arg.substr(0, name_start) + name);
}

// The console's output code page as it was, given back at the end: the
// console outlives the program.
UINT g_console_code_page = 0;
// Whether the console on standard error takes escape sequences.
bool g_error_console_takes_escapes = false;

void RestoreConsoleCodePage() {
  if (g_console_code_page != 0) SetConsoleOutputCP(g_console_code_page);
}
}  // namespace

std::vector<std::string> ProgramArguments(int, char **) {
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) AddExpanded(Utf8(wide[i]), args);
  LocalFree(wide);
  return args;
}

void PrepareStandardStreams() {
  // The programs write LF and bytes of modules: nothing may be added.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  DWORD mode = 0;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const bool console = GetConsoleMode(err, &mode) || GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
  if (console) {
    // Messages are UTF-8; the console shows them as such only in code page 65001.
    g_console_code_page = GetConsoleOutputCP();
    if (g_console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
    else g_console_code_page = 0;
  }
  // The progress line is redrawn with "\r" and "ESC [K".
  if (GetConsoleMode(err, &mode))
    g_error_console_takes_escapes =
        (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) || SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool LookAtPath(const std::string &path, bool follow_links, PathInfo &info) {
  // Folders open only with backup semantics; asking for no data rights
  // opens even a file that another program holds open.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return false;
  }
  const bool described = DescribeHandle(handle, info);
  CloseHandle(handle);
  return described;
}

bool LookAtDescriptor(int fd, PathInfo &info) {
  const HANDLE handle = StandardHandle(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    errno = EBADF;
    return false;
  }
  return DescribeHandle(handle, info);
}

int MakeFolder(const std::string &path) {
  if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) return 0;
  SetErrnoFromLastError();
  return -1;
}

int RemoveFile(const std::string &path) {
  if (DeleteFileW(WidePath(path).c_str())) return 0;
  SetErrnoFromLastError();
  return -1;
}

bool ListFolder(const std::string &path, std::vector<std::string> &names) {
  const bool ends_in_separator = !path.empty() && IsPathSeparator(path.back());
  const std::string folder = path.empty() ? std::string(".\\") : ends_in_separator ? path : path + "\\";
  if (FindNames(folder + "*", names)) return true;
  if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // a drive's root may hold nothing at all
  SetErrnoFromLastError();
  return false;
}

int OpenForReading(const std::string &path) {
  const HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

ssize_t ReadStartOfFile(const std::string &path, uint8_t *buffer, size_t size) {
  const HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return -1;
  }
  size_t got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(handle, buffer + got, static_cast<DWORD>(size - got), &n, nullptr) || n == 0) break;
    got += n;
  }
  CloseHandle(handle);
  return static_cast<ssize_t>(got);
}

bool IsTerminal(int fd) {
  // Standard error is asked about for the progress line alone, which a
  // console older than Windows 10 would show as escape codes.
  if (fd == 2) return g_error_console_takes_escapes;
  // Not _isatty: it calls NUL a terminal (any character device is one to it).
  DWORD mode = 0;
  return GetConsoleMode(StandardHandle(fd), &mode) != 0;
}

size_t TerminalWidth(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!GetConsoleScreenBufferInfo(StandardHandle(fd), &screen)) return 0;
  const int width = screen.srWindow.Right - screen.srWindow.Left + 1;
  return width > 0 ? static_cast<size_t>(width) : 0;
}

unsigned OnlineCores() {
  const DWORD cores = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return cores > 0 ? static_cast<unsigned>(cores) : 1;
}

}  // namespace unkwz
