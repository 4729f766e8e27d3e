// SPDX-License-Identifier: Zlib
#include "output_target.h"

#include <errno.h>
#include <sys/stat.h>

#include "paths.h"
#include "safe_output.h"

namespace unkwz {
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
  if (S_ISLNK(info.st_mode) && stat(path.c_str(), &followed) != 0) followed = info;
  if (S_ISDIR(followed.st_mode)) return ExistingOutput::kFolder;
  if (!S_ISREG(followed.st_mode) && !S_ISLNK(followed.st_mode)) return ExistingOutput::kWriteInto;
  if (inputs.count({followed.st_dev, followed.st_ino}) != 0 || inputs.count({info.st_dev, info.st_ino}) != 0)
    return ExistingOutput::kInput;
  return ExistingOutput::kRegular;
}

FileLook LookOfInput(const std::string &input) {
  FileLook look;
  struct stat info;
  if (input == "-" || stat(input.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return look;
  look.known = true;
  look.permissions = info.st_mode & 0777;
  look.accessed = info.st_atim;
  look.modified = info.st_mtim;
  return look;
}

bool MakeFolderTree(const std::string &folder) {
  if (folder == "." || folder == "/" || folder.empty()) return true;
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  if (!MakeFolderTree(DirName(folder))) return false;
  if (mkdir(folder.c_str(), 0777) == 0) return true;
  // Another thread (or program) may have made it meanwhile.
  return errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace unkwz
