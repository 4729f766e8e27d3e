// SPDX-License-Identifier: Zlib
// UTF-8 text as Windows wants it, and Windows errors as errno values.
#pragma once

#include <string>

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

}  // namespace unkwz
