// SPDX-License-Identifier: Zlib
// UTF-8 text as Windows wants it, Windows times and errors as the programs
// carry them, and the names in a folder.
#pragma once

#include <windows.h>

#include <time.h>

#include <string>
#include <vector>

namespace unkwz {
std::wstring Utf16(const std::string &utf8);
std::string Utf8(const std::wstring &utf16);

// The wide form of a path for the file functions. A path that is too long
// for the plain form (MAX_PATH, 260 characters, less room for a file name
// in a folder) is made absolute and given the "\\?\" prefix, which also
// wants backslashes only.
std::wstring WidePath(const std::string &path);

// Sets errno from GetLastError(): ENOENT, EEXIST, EACCES, EPIPE ... so that
// the programs' messages name the failure as they do elsewhere.
void SetErrnoFromLastError();

// FILETIME counts 100 ns from 1601, timespec from 1970.
struct timespec TimeOf(const FILETIME &time);
FILETIME FileTimeOf(const struct timespec &time);

// Appends the names FindFirstFileExW gives for `pattern` (a folder's "\*",
// or a wildcard), without "." and ".."; false with GetLastError() set when
// the search fails, ERROR_FILE_NOT_FOUND when nothing matches.
bool FindNames(const std::string &pattern, std::vector<std::string> &names);

}  // namespace unkwz
