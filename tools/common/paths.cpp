// SPDX-License-Identifier: Zlib
#include "paths.h"

namespace unkwz {
size_t PathRootLength(const std::string &path) {
#ifdef _WIN32
  auto letter = [&](size_t at) {
    return at + 1 < path.size() && path[at + 1] == ':' &&
           ((path[at] >= 'A' && path[at] <= 'Z') || (path[at] >= 'a' && path[at] <= 'z'));
  };
  size_t at = 0;
  if (path.size() >= 4 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
      IsPathSeparator(path[3])) {
    at = 4;
    if (path.compare(4, 4, "UNC\\") != 0 && path.compare(4, 4, "UNC/") != 0) {
      if (!letter(at)) return at;
      return at + 2 + (at + 2 < path.size() && IsPathSeparator(path[at + 2]));
    }
    at = 8;
  } else if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    at = 2;
  } else {
    if (letter(0)) return 2 + (path.size() > 2 && IsPathSeparator(path[2]));
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
  }
  // A share: host, separator, share name, separator.
  for (int component = 0; component < 2 && at < path.size(); ++component) {
    while (at < path.size() && !IsPathSeparator(path[at])) ++at;
    if (at < path.size()) ++at;
  }
  return at;
#else
  return !path.empty() && path[0] == '/' ? 1 : 0;
#endif
}

namespace {

// The end of the path without separators after its last component.
size_t TrimmedEnd(const std::string &path, size_t root) {
  size_t end = path.size();
  while (end > root && end > 1 && IsPathSeparator(path[end - 1])) --end;  // "dir/" names "dir"
  return end;
}
}  // namespace

bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

size_t LastPathSeparator(const std::string &path) {
  for (size_t at = path.size(); at > 0; --at)
    if (IsPathSeparator(path[at - 1])) return at - 1;
#ifdef _WIN32
  if (PathRootLength(path) == 2) return 1;  // "C:song.kwz": the drive's colon ends the folder part
#endif
  return std::string::npos;
}

std::string BaseName(const std::string &path) {
  const size_t root = PathRootLength(path);
  const size_t end = TrimmedEnd(path, root);
  if (end <= root) return {};  // a root has no name
  size_t start = end;
  while (start > root && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

std::string DirName(const std::string &path) {
  const size_t root = PathRootLength(path);
  size_t end = TrimmedEnd(path, root);
  while (end > root && !IsPathSeparator(path[end - 1])) --end;
  if (end <= root) return root == 0 ? "." : path.substr(0, root);
  while (end > root + 1 && IsPathSeparator(path[end - 2])) --end;
  return end - 1 <= root ? path.substr(0, root) : path.substr(0, end - 1);
}

std::string JoinPath(const std::string &folder, const std::string &name) {
  if (folder == "." || folder.empty()) return name;
  return IsPathSeparator(folder.back()) || (folder.size() == 2 && folder[1] == ':') ? folder + name
                                                                                     : folder + "/" + name;
}

}  // namespace unkwz
