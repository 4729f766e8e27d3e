// SPDX-License-Identifier: Zlib
// What is under an output's name before anything is written: nothing, a
// folder, a device or FIFO to write into, one of the run's inputs, or a
// file that only -f may replace.
#pragma once

#include <set>
#include <string>

#include "platform.h"

namespace unkwz {
// The inputs of a run, which are never replaced.
using FileIdentities = std::set<FileIdentity>;

// Adds the file `path` names (following links); false when it cannot be
// looked at.
bool AddIdentity(const std::string &path, FileIdentities &identities);

enum class ExistingOutput {
  kNone,
  kFolder,
  // A device, a FIFO, a terminal (or a link to one, as /dev/stdout is): it
  // is written into, never replaced, and needs no -f.
  kWriteInto,
  kInput,    // one of `inputs`, itself or through a link
  kRegular,  // a file (or a link that leads to none)
};

ExistingOutput LookAtOutput(const std::string &path, const FileIdentities &inputs);

struct FileLook;
// The permissions and times an output takes over from its input, as gzip
// and zstd do; unknown for standard input and for what is not a regular file.
FileLook LookOfInput(const std::string &input);

// Makes `folder` and the folders above it that are missing; false with
// errno set when one cannot be made or a file stands in the way.
bool MakeFolderTree(const std::string &folder);

}  // namespace unkwz
