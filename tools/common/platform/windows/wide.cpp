// SPDX-License-Identifier: Zlib
#include "wide.h"

#include <errno.h>

namespace unkwz {
// Carries text, paths, errors, times and folder listings across the border between UTF-8 programs
// and the wide Windows API. Both conversions call the API twice, first without a buffer to learn
// the length, then to fill a string of that size; the source length is passed explicitly, so no
// terminator is counted. WidePath builds on Utf16, and FindNames sends its pattern through
// WidePath and brings each name back with Utf8. FindNames leaves its reason in GetLastError(), so
// SetErrnoFromLastError has to run before another API call overwrites it.
std::wstring Utf16(const std::string &utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Utf8(const std::wstring &utf16) {
  // WideCharToMultiByte treats a source length of 0 as an error, so empty text is answered here.
  if (utf16.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring WidePath(const std::string &path) {
  std::wstring wide = Utf16(path);
  // A folder's path must leave room for an 8.3 name in it.
  constexpr size_t kPlainLimit = MAX_PATH - 12;
  const bool prefixed = wide.rfind(L"\\\\?\\", 0) == 0;
  // MAX_PATH is 260, so the limit is 248: a path of 247 characters stays plain and one of 248 goes
  // on.
  if (wide.size() < kPlainLimit && !prefixed) return wide;
  // Behind the prefix a slash is no separator but a character, which no
  // name may hold: the programs join names with slashes, so they are turned.
  for (wchar_t &c : wide)
    if (c == L'/') c = L'\\';
  if (prefixed) return wide;
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // The first call's size includes the terminator, while a successful second call returns the
  // length without it. A length of at least `size` therefore means the path no longer fitted, as
  // when the current folder changed in between.
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  // `\\host\share\a` becomes `\\?\UNC\host\share\a`: the two leading backslashes are cut and the
  // UNC form takes their place.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\host\share
  return L"\\\\?\\" + full;
}

// Any code without a case of its own becomes EIO.
void SetErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME: errno = ENOENT; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: errno = EACCES; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: errno = EPIPE; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
    case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
    default: errno = EIO; break;
  }
}

namespace {
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
}  // namespace

struct timespec TimeOf(const FILETIME &time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The subtraction is unsigned and would wrap for a time before 1970, so such a time becomes 0.
  const uint64_t since = ticks > kUnixEpochTicks ? ticks - kUnixEpochTicks : 0;
  struct timespec out {};
  out.tv_sec = static_cast<time_t>(since / 10000000);
  // A remainder of 2345678 ticks gives 234567800 ns.
  out.tv_nsec = static_cast<long>(since % 10000000 * 100);
  return out;
}

// A negative tv_sec still works: the unsigned product wraps, and adding the epoch wraps it back,
// so -1 gives the epoch less 10000000 ticks. Nanoseconds below a full 100 are dropped.
FILETIME FileTimeOf(const struct timespec &time) {
  const uint64_t ticks =
      static_cast<uint64_t>(time.tv_sec) * 10000000 + static_cast<uint64_t>(time.tv_nsec) / 100 + kUnixEpochTicks;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool FindNames(const std::string &pattern, std::vector<std::string> &names) {
  WIN32_FIND_DATAW entry;
  const HANDLE find =
      FindFirstFileExW(WidePath(pattern).c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(find, &entry));
  const DWORD ended = GetLastError();
  FindClose(find);
  // FindClose may change the last error, so the reason the loop ended is saved before it and put
  // back for the caller. When the listing breaks off midway, the names already appended stay in
  // `names`.
  SetLastError(ended);
  return ended == ERROR_NO_MORE_FILES;
}

}  // namespace unkwz
