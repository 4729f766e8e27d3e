// SPDX-License-Identifier: Zlib
// The command line of kwzpack: what the user asked for, read from argv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/packing.h"

namespace unkwz {
enum class VerifyChoice { kDefault, kOn, kOff };

struct PackCommandLine {
  std::vector<std::string> inputs;  // "-" is standard input
  std::string output_path;          // -o
  std::string output_dir;           // -d
  bool to_stdout = false;           // -c
  bool force = false;               // -f
  bool quiet = false;               // -q
  bool verbose = false;             // -v
  bool recursive = false;           // -r
  bool flat = false;                // --flat: with -r -d, every KWZ file straight into DIR
  bool skip_existing = false;       // -n: an existing output is skipped
  bool test = false;                // -t: read and pack every module, write nothing
  bool list = false;                // -l: one line per file with sizes and ratio
  bool json = false;                // --json: -l as JSON Lines (alone: -l)
  bool remove_input = false;        // --rm: remove each input once its KWZ file is written
  bool strict = false;              // --strict
  VerifyChoice verify = VerifyChoice::kDefault;  // --verify, --no-verify; by default on with -r
  bool help = false;                // -h
  bool version = false;             // -V
  unsigned jobs = 0;                // -j; 0: one per core
  uint64_t memory_limit = 0;        // --memory-limit; 0: none
  ModulePackOptions pack;           // --codec, --quality, --shared-headers, --format-version
  std::string error;                // empty when the command line is valid
};

// Short options may be bundled (-cf) and take their value attached or as
// the next argument (-j8, -j 8); long options take it after '=' or as the
// next argument. "--" ends the options.
PackCommandLine ParsePackCommandLine(const std::vector<std::string> &args);

std::string PackHelpText();

}  // namespace unkwz
