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

}  // namespace unkwz
