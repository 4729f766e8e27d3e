// SPDX-License-Identifier: Zlib
#include "folder_walk.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace unkwz {
namespace {
void Walk(const std::string &folder, const std::string &subfolder, const FolderVisitor &visitor) {
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) {
    visitor.on_unreadable(folder, subfolder, errno);
    return;
  }
  std::vector<std::string> names;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string path = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    const auto pass_over = [&](const char *what) {
      if (visitor.on_passed_over) visitor.on_passed_over({path, name, subfolder, 0}, what);
    };
    if (S_ISLNK(info.st_mode)) {
      if (stat(path.c_str(), &info) != 0) {
        pass_over("a symbolic link that leads nowhere");
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        pass_over("a symbolic link to a folder, not followed");
        continue;
      }
      if (!visitor.follow_file_links || !S_ISREG(info.st_mode)) {
        pass_over("a symbolic link, not followed");
        continue;
      }
    }
    if (S_ISDIR(info.st_mode)) {
      Walk(path, subfolder.empty() ? name : subfolder + "/" + name, visitor);
    } else if (S_ISREG(info.st_mode)) {
      visitor.on_file({path, name, subfolder, static_cast<uint64_t>(info.st_size)});
    } else {
      pass_over("not a regular file (a device, FIFO or socket)");
    }
  }
}
}  // namespace

void WalkFolder(const std::string &folder, const FolderVisitor &visitor) { Walk(folder, "", visitor); }

}  // namespace unkwz
