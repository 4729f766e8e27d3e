// SPDX-License-Identifier: Zlib
#include "folder_walk.h"

#include <errno.h>

#include <algorithm>
#include <vector>

#include "paths.h"
#include "platform.h"

namespace unkwz {
namespace {
void Walk(const std::string &folder, const std::string &subfolder, const FolderVisitor &visitor) {
  std::vector<std::string> names;
  if (!ListFolder(folder, names)) {
    visitor.on_unreadable(folder, subfolder, errno);
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string path = folder.empty() || IsPathSeparator(folder.back()) ? folder + name : folder + "/" + name;
    PathInfo info;
    if (!LookAtPath(path, false, info)) continue;
    const auto pass_over = [&](const char *what) {
      if (visitor.on_passed_over) visitor.on_passed_over({path, name, subfolder, 0}, what);
    };
    if (info.kind == PathKind::kLink) {
      if (!LookAtPath(path, true, info)) {
        pass_over("a symbolic link that leads nowhere");
        continue;
      }
      if (info.kind == PathKind::kFolder) {
        pass_over("a symbolic link to a folder, not followed");
        continue;
      }
      if (!visitor.follow_file_links || info.kind != PathKind::kRegular) {
        pass_over("a symbolic link, not followed");
        continue;
      }
    }
    if (info.kind == PathKind::kFolder) {
      Walk(path, subfolder.empty() ? name : subfolder + "/" + name, visitor);
    } else if (info.kind == PathKind::kRegular) {
      visitor.on_file({path, name, subfolder, info.size});
    } else {
      pass_over("not a regular file (a device, FIFO or socket)");
    }
  }
}
}  // namespace

void WalkFolder(const std::string &folder, const FolderVisitor &visitor) { Walk(folder, "", visitor); }

}  // namespace unkwz
