// SPDX-License-Identifier: Zlib
// Parts of paths, as text: no file is looked at. On Windows a backslash
// separates components as a slash does, and a drive ("C:", "C:\") or a share
// ("\\host\share\") starts a path the way "/" does elsewhere.
#pragma once

#include <string>

namespace unkwz {
bool IsPathSeparator(char c);
// How much of the path names its root, which no folder is made for: "/"; on
// Windows also "C:", "C:\", "\\host\share\" and the "\\?\" forms; 0 for a
// relative path.
size_t PathRootLength(const std::string &path);
// The position of the last separator, or npos.
size_t LastPathSeparator(const std::string &path);
// The last component of a path ("a/b/song.kwz" gives "song.kwz").
std::string BaseName(const std::string &path);
// The folder part, "." when there is none ("a/b/song.kwz" gives "a/b").
std::string DirName(const std::string &path);
// "a" + "b" gives "a/b"; "." + "b" gives "b".
std::string JoinPath(const std::string &folder, const std::string &name);

}  // namespace unkwz
