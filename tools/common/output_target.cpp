// SPDX-License-Identifier: Zlib
#include "output_target.h"

#include <errno.h>

#include "paths.h"
#include "platform.h"
#include "safe_output.h"

namespace unkwz {
bool AddIdentity(const std::string &path, FileIdentities &identities) {
  PathInfo info;
  if (!LookAtPath(path, true, info)) return false;
  identities.insert(info.identity);
  return true;
}

ExistingOutput LookAtOutput(const std::string &path, const FileIdentities &inputs) {
  PathInfo info;
  if (!LookAtPath(path, false, info)) return ExistingOutput::kNone;
  PathInfo followed = info;
  if (info.kind == PathKind::kLink && !LookAtPath(path, true, followed)) followed = info;
  if (followed.kind == PathKind::kFolder) return ExistingOutput::kFolder;
  if (followed.kind != PathKind::kRegular && followed.kind != PathKind::kLink) return ExistingOutput::kWriteInto;
  if (inputs.count(followed.identity) != 0 || inputs.count(info.identity) != 0) return ExistingOutput::kInput;
  return ExistingOutput::kRegular;
}

FileLook LookOfInput(const std::string &input) {
  FileLook look;
  PathInfo info;
  if (input == "-" || !LookAtPath(input, true, info) || info.kind != PathKind::kRegular) return look;
  look.known = true;
  look.permissions = info.permissions;
  look.accessed = info.accessed;
  look.modified = info.modified;
  return look;
}

bool MakeFolderTree(const std::string &folder) {
  if (folder == "." || folder.empty() || PathRootLength(folder) == folder.size()) return true;
  PathInfo info;
  if (LookAtPath(folder, true, info)) {
    if (info.kind == PathKind::kFolder) return true;
    errno = ENOTDIR;
    return false;
  }
  if (!MakeFolderTree(DirName(folder))) return false;
  if (MakeFolder(folder) == 0) return true;
  // Another thread (or program) may have made it meanwhile.
  return errno == EEXIST && LookAtPath(folder, true, info) && info.kind == PathKind::kFolder;
}

}  // namespace unkwz
