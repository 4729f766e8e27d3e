// SPDX-License-Identifier: Zlib
#include "output_target.h"

#include "platform.h"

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

}  // namespace unkwz
