// SPDX-License-Identifier: Zlib
// Packing one input: read it, pack it, and write the KWZ file where the
// options say (or, with -t and -l, only pack it). Safe to run on several
// threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "options.h"
#include "reporter.h"

namespace unkwz {
struct PackResult {
  enum Outcome { kPacked, kSkipped, kFailed } outcome = kFailed;
  std::string message;               // the reason for a skip or failure
  std::string output;                // where the KWZ file went ("" for standard output or none)
  const char *format = "";           // "IT", "XM", ...
  std::vector<std::string> dropped;  // what the KWZ file does not hold
  uint64_t in_bytes = 0, out_bytes = 0;
  std::vector<FileMessage> said;     // for standard error, in order
};

// The name shown for an input in messages.
std::string ShownInput(const std::string &path);

// True when this input's KWZ file goes to standard output.
bool PacksToStdout(const PackInput &input, const PackCommandLine &c);

// Where the input's KWZ file goes ("-": standard output; "": nowhere, -t
// and -l).
std::string OutputOf(const PackInput &input, const PackCommandLine &c);

// `clash`: the input's output was taken by an earlier input ("" when not).
PackResult PackOneFile(const PackInput &input, const PackCommandLine &c, const FileIdentities &identities,
                       const std::string &clash);

}  // namespace unkwz
