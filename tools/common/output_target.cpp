// SPDX-License-Identifier: Zlib
#include "output_target.h"

#include <sys/stat.h>

namespace unkwz {
// Compares files by device and inode rather than by name, so an output that reaches an input by
// another path or a hard link is still recognised, provided the inputs were added first.
bool AddIdentity(const std::string &path, FileIdentities &identities) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  identities.insert({info.st_dev, info.st_ino});
  return true;
}

ExistingOutput LookAtOutput(const std::string &path, const FileIdentities &inputs) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return ExistingOutput::kNone;
  struct stat followed = info;
  // A link that leads nowhere keeps its own data, so it passes the type tests below as a link.
  if (S_ISLNK(info.st_mode) && stat(path.c_str(), &followed) != 0) followed = info;
  if (S_ISDIR(followed.st_mode)) return ExistingOutput::kFolder;
  if (!S_ISREG(followed.st_mode) && !S_ISLNK(followed.st_mode)) return ExistingOutput::kWriteInto;
  if (inputs.count({followed.st_dev, followed.st_ino}) != 0 || inputs.count({info.st_dev, info.st_ino}) != 0)
    return ExistingOutput::kInput;
  return ExistingOutput::kRegular;
}

}  // namespace unkwz
