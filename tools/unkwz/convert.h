// SPDX-License-Identifier: Zlib
// Converting one input: read it, decode it with a context of its own, and
// write the module where the options say (or, with -t and -l, only decode
// it). Safe to run on several threads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/inspect.h"
#include "input.h"
#include "options.h"
#include "output_target.h"

namespace unkwz {
enum class Outcome { kConverted, kSkipped, kFailed };

struct ConvertResult {
  Outcome outcome = Outcome::kFailed;
  std::string message;      // the reason for a skip or failure, without the file name
  std::string warning;      // said about a converted file (data cut short)
  std::string output;       // where the module went ("" for standard output or none)
  bool truncated = false;   // the file ends early
  ModuleFormat format = ModuleFormat::kXm;
  bool format_known = false;
  uint64_t input_size = 0;
  uint64_t output_size = 0;
  // What -l shows.
  std::string song_name;
  uint32_t channels = 0, patterns = 0, samples = 0;
};

// Files that no output may replace: the inputs converted in this run, by
// device and inode.

// The name shown for an input in messages.
std::string DisplayName(const std::string &input);

// True when this input's module goes to standard output.
bool WritesToStdout(const std::string &input, const Options &options);

ConvertResult ConvertOne(const WalkedInput &input, const Options &options, const FileIdentities &inputs);

// The reason a file was not converted: "not a KWZ file", "KWZ version 7 is
// newer ..." or "" when the identity is fine.
std::string IdentityProblem(const std::vector<uint8_t> &bytes);

// Why a decode failed, for a message: damaged data, or what a size refused
// by the decoder or the memory limit asked for.
std::string DecodeProblem(const KwzInspection &inspection, uint64_t memory_limit);

}  // namespace unkwz
