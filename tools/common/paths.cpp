// SPDX-License-Identifier: Zlib
#include "paths.h"

namespace unkwz {
// Splits and joins paths purely as text, ignoring trailing slashes when splitting. For "/" the
// base name is empty and the folder is "/".
std::string BaseName(const std::string &path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "dir/" names "dir"
  const size_t slash = path.rfind('/', end - 1);
  return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

std::string DirName(const std::string &path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  // For "a/b/" end drops to 3 and the slash found is at 1, giving "a"; an empty path finds none.
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string &folder, const std::string &name) {
  if (folder == "." || folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace unkwz
