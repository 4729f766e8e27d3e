// SPDX-License-Identifier: Zlib
// The command line of unkwz: what the user asked for, read from argv.
#pragma once

#include <string>
#include <vector>

namespace unkwz {
struct Options {
  std::vector<std::string> inputs;  // "-" is standard input
  std::string output_path;          // -o: the one output (empty: derived from the input)
  std::string output_dir;           // -d: every output goes here
  bool to_stdout = false;           // -c
  bool force = false;               // -f
  bool quiet = false;               // -q
  bool verbose = false;             // -v
  bool recursive = false;           // -r
  bool info = false;                // -i
  bool json = false;                // --json (implies --info)
  bool skip_samples = false;        // --skip-samples
  bool mpeg_silence = false;        // --mpeg=silence (default: --mpeg=decode)
  bool skip_existing = false;       // -n: an existing output is skipped
  bool test = false;                // -t: decode fully, write nothing
  bool list = false;                // -l: one line per file
  bool remove_input = false;        // --rm: remove each input once its module is written
  bool flat = false;                // --flat: with -r -d, every module straight into DIR
  bool strict = false;              // --strict: a file that ends early fails
  uint64_t memory_limit = 0;        // --memory-limit; 0: none
  bool help = false;                // -h
  bool version = false;             // -V
  unsigned jobs = 0;                // -j; 0: one per core
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // empty when the command line is valid
};

// Reads the arguments after the program name. Short options may be bundled
// (-cf) and take their value attached or as the next argument (-j8, -j 8);
// long options take it after '=' or as the next argument. "--" ends the
// options. Checks the combinations that cannot work (-o with -c, -d with -c,
// -o - with -d); checks that depend on the number of inputs after a
// directory walk are left to the caller.
ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args);

// The text of --help.
std::string HelpText();

}  // namespace unkwz
