// SPDX-License-Identifier: Zlib
#include "files.h"

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "folder_walk.h"
#include "paths.h"
#include "platform.h"
#include "safe_output.h"
#include "whole_file.h"

namespace unkwz {
namespace {
bool HasModuleExtension(const std::string &name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "it" || ext == "xm" || ext == "s3m" || ext == "mod" || ext == "mtm";
}

void Walk(const std::string &dir, std::vector<PackInput> &out) {
  FolderVisitor visitor;
  visitor.on_unreadable = [&](const std::string &folder, const std::string &, int error_number) {
    out.push_back({folder, std::string("cannot list: ") + std::strerror(error_number)});
  };
  visitor.on_file = [&](const WalkedFile &file) {
    if (HasModuleExtension(file.name)) out.push_back({file.path, ""});
  };
  WalkFolder(dir, visitor);
}

}  // namespace

std::vector<PackInput> ExpandPackInputs(const std::vector<std::string> &paths, bool recursive) {
  std::vector<PackInput> out;
  for (const std::string &path : paths) {
    PathInfo st;
    if (path != "-" && LookAtPath(path, true, st) && st.kind == PathKind::kFolder) {
      if (recursive) Walk(path, out);
      else out.push_back({path, "is a folder (use -r to pack the modules in it)"});
      continue;
    }
    out.push_back({path, ""});
  }
  return out;
}

bool ReadModuleFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  WholeFile file = ReadWholeFile(path, 0x7FFFFFFFu);
  if (file.too_large) *error = "larger than 2 GB";
  else if (file.is_directory) *error = std::strerror(EISDIR);
  else if (file.error_number != 0) *error = std::strerror(file.error_number);
  *bytes = std::move(file.bytes);
  return file.ok();
}

std::string KwzName(const std::string &input, const std::string &dir) {
  const size_t slash = LastPathSeparator(input);
  std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot != 0) base = base.substr(0, dot);
  base += ".kwz";
  if (!dir.empty()) return dir + (dir.back() == '/' ? "" : "/") + base;
  return slash == std::string::npos ? base : input.substr(0, slash + 1) + base;
}

FileIdentities IdentitiesOf(const std::vector<PackInput> &inputs) {
  FileIdentities identities;
  for (const PackInput &input : inputs)
    if (input.error.empty() && input.path != "-") AddIdentity(input.path, identities);
  return identities;
}

std::string WritePacked(const std::string &path, const std::vector<uint8_t> &kwz, bool replace,
                        const FileIdentities &inputs) {
  const std::string exists = path + " exists (use -f to replace it)";
  const ExistingOutput existing = LookAtOutput(path, inputs);
  WriteOutcome written;
  if (existing == ExistingOutput::kWriteInto) {
    written = WriteIntoExisting(path, kwz.data(), kwz.size());
  } else if (existing != ExistingOutput::kNone && !replace) {
    return exists;
  } else if (existing == ExistingOutput::kInput) {
    return "the output " + path + " is an input; it is never replaced";
  } else {
    // A folder under the name is left to the rename to refuse, as before.
    written = WriteFileSafely(path, kwz.data(), kwz.size(), replace, FileLook{});
  }
  if (written.error == WriteError::kExists) return exists;
  if (written.error == WriteError::kCannotWrite) return "cannot write " + path + ": " + std::strerror(written.error_number);
  return {};
}

bool MakeFolders(const std::string &path, std::string *error) {
  for (size_t at = std::max<size_t>(1, PathRootLength(path)); at <= path.size(); ++at) {
    if (at != path.size() && !IsPathSeparator(path[at])) continue;
    const std::string part = path.substr(0, at);
    PathInfo info;
    // A drive or share at the start ("C:", "\\host") is there, not made.
    const bool there = LookAtPath(part, true, info) && info.kind == PathKind::kFolder;
    if (!there && MakeFolder(part) != 0 && errno != EEXIST) {
      *error = part + ": " + std::strerror(errno);
      return false;
    }
  }
  PathInfo st;
  if (!LookAtPath(path, true, st) || st.kind != PathKind::kFolder) {
    *error = path + ": not a folder";
    return false;
  }
  return true;
}

}  // namespace unkwz
