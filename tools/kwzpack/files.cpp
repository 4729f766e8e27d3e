// SPDX-License-Identifier: Zlib
#include "files.h"

#include <errno.h>

#include <cstring>

#include "folder_walk.h"
#include "paths.h"
#include "platform.h"
#include "whole_file.h"
#include "pack/packing.h"

namespace unkwz {
namespace {
// Turns the paths of the command line into a flat list of inputs, reads them and names their
// outputs. ExpandPackInputs comes first, and its list feeds IdentitiesOf. ModuleStartProblem
// judges first bytes twice: during a folder walk, where a problem means a skip, and again inside
// ReadModuleFile, where it means an error. Problems travel as text, and an empty string means
// there is none.
const char *const kNotAModule = "not a module file of a known format (IT, XM, S3M, MOD or MTM)";
const char *const kIsFolder = "is a directory (use -r to pack the modules inside)";

// The start of a regular file met in a folder walk.
std::string StartProblemOfFile(const std::string &path) {
  uint8_t start[kModuleStartLength];
  const ssize_t got = ReadStartOfFile(path, start, sizeof start);
  if (got < 0) return std::string("cannot read: ") + std::strerror(errno);
  return ModuleStartProblem(start, static_cast<size_t>(got));
}

void Walk(const std::string &folder, std::vector<PackInput> &out) {
  FolderVisitor visitor;
  visitor.follow_file_links = true;
  // An unreadable folder becomes an entry of its own with kFail, so the run counts it as failed
  // while the other entries are still packed.
  visitor.on_unreadable = [&](const std::string &path, const std::string &subfolder, int error_number) {
    out.push_back({path, true, PackInput::kFail, std::string("cannot read the directory: ") + std::strerror(error_number),
                   0, subfolder});
  };
  visitor.on_passed_over = [&](const WalkedFile &entry, const char *what) {
    out.push_back({entry.path, true, PackInput::kSkip, what, 0, entry.subfolder});
  };
  visitor.on_file = [&](const WalkedFile &file) {
    const std::string problem = StartProblemOfFile(file.path);
    // Whatever StartProblemOfFile returns, a failed read included, makes the entry kSkip and
    // serves as its note.
    out.push_back({file.path, true, problem.empty() ? PackInput::kPack : PackInput::kSkip, problem, file.size,
                   file.subfolder});
  };
  WalkFolder(folder, visitor);
}
}  // namespace

std::vector<PackInput> ExpandPackInputs(const std::vector<std::string> &paths, bool recursive,
                                        std::vector<std::string> &without_modules) {
  std::vector<PackInput> out;
  for (const std::string &path : paths) {
    PathInfo st;
    const bool exists = path != "-" && LookAtPath(path, true, st);
    if (exists && st.kind == PathKind::kFolder) {
      if (!recursive) {
        out.push_back({path, false, PackInput::kSkip, kIsFolder, 0, {}});
        continue;
      }
      // Walk appends to the shared list, so this index marks where the folder's own entries begin;
      // modules of earlier paths must not count for it.
      const size_t before = out.size();
      Walk(path, out);
      bool any = false;
      for (size_t i = before; i < out.size(); ++i) any = any || out[i].disposition == PackInput::kPack;
      if (!any) without_modules.push_back(path);
      continue;
    }
    // A path that was not found goes in as kPack with size 0, so its error comes up when it is
    // read and the other inputs still run.
    out.push_back({path, false, PackInput::kPack, {}, exists && st.kind == PathKind::kRegular ? st.size : 0, {}});
  }
  return out;
}

std::string ModuleStartProblem(const uint8_t *data, size_t size) {
  // The length test guards data[3]. The fourth byte is compared as a number, so "KWZ" followed by
  // the character '5' (53) does not match.
  if (size >= 4 && std::memcmp(data, "KWZ", 3) == 0 && data[3] <= 5) return "a KWZ file already (unkwz unpacks it)";
  if (!StartsLikeModuleFile(data, static_cast<uint32_t>(size))) return kNotAModule;
  return {};
}

bool ReadModuleFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  StartCheck start;
  start.length = kModuleStartLength;
  start.check = ModuleStartProblem;
  // The limit of 2147483647 bytes also keeps the size within the uint32_t that PackOneFile casts
  // it to.
  WholeFile file = ReadWholeFile(path, 0x7FFFFFFFu, &start);
  if (!file.refused.empty()) *error = file.refused;
  else if (file.too_large) *error = "cannot read: larger than 2 GB";
  else if (file.is_directory) *error = kIsFolder;
  else if (file.error_number != 0) *error = std::string("cannot read: ") + std::strerror(file.error_number);
  *bytes = std::move(file.bytes);
  return file.ok();
}

std::string KwzName(const std::string &input, const std::string &dir, const std::string &subfolder) {
  // With dir "out" and subfolder "a", "in/a/x.it" becomes "out/a/x.it.kwz"; with an empty
  // subfolder it is "out/x.it.kwz".
  const std::string name = (input == "-" ? std::string("stdin") : BaseName(input)) + ".kwz";
  if (dir.empty()) return JoinPath(DirName(input), name);
  return JoinPath(subfolder.empty() ? dir : JoinPath(dir, subfolder), name);
}

FileIdentities IdentitiesOf(const std::vector<PackInput> &inputs) {
  FileIdentities identities;
  for (const PackInput &input : inputs)
    if (input.disposition == PackInput::kPack && input.path != "-") AddIdentity(input.path, identities);
  return identities;
}

}  // namespace unkwz
