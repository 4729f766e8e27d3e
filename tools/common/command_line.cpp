// SPDX-License-Identifier: Zlib
#include "command_line.h"

#include <cstdio>

namespace unkwz {
namespace {
// Splits a command line into options and inputs, handing each to the caller's callbacks in
// argument order. The scan holds no option table: it asks find_long and find_short, for which the
// two table searches here can serve. A malformed line ends it with a filled-in problem. A value
// refused by on_option returns the same empty result as success, so the caller has to remember the
// refusal itself.
OptionProblem Problem(OptionProblem::Kind kind, bool is_long, std::string name, bool has_value = false,
                      std::string value = {}) {
  return OptionProblem{kind, is_long, std::move(name), has_value, std::move(value)};
}
}  // namespace

const OptionSpec *FindShortOption(std::span<const OptionSpec> table, char name) {
  for (const OptionSpec &entry : table)
    if (entry.short_name != 0 && entry.short_name == name) return &entry;
  return nullptr;
}

const OptionSpec *FindLongOption(std::span<const OptionSpec> table, const std::string &name) {
  for (const OptionSpec &entry : table)
    if (name == entry.long_name) return &entry;
  return nullptr;
}

OptionProblem ScanCommandLine(const std::vector<std::string> &args, const OptionScan &scan) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // The size test also guarantees that arg[1] exists below.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      scan.on_input(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      const bool has_value = equals != std::string::npos;
      // For "--jobs=8" equals is 6, so the name is the 4 characters from index 2; "--jobs=" has a
      // value, an empty one.
      const std::string name = arg.substr(2, has_value ? equals - 2 : std::string::npos);
      std::string value = has_value ? arg.substr(equals + 1) : std::string();
      const OptionSpec *entry = scan.find_long(name);
      if (entry == nullptr) return Problem(OptionProblem::kUnknown, true, name, has_value, value);
      if (has_value && !entry->takes_value) return Problem(OptionProblem::kTakesNoValue, true, name, true, value);
      if (!has_value && entry->takes_value) {
        if (i + 1 >= args.size()) return Problem(OptionProblem::kNeedsValue, true, name);
        // Taken whatever it looks like, even "--"; moving i keeps it from being scanned again.
        value = args[++i];
      }
      if (!scan.on_option(*entry, value, "--" + name)) return {};
      continue;
    }
    for (size_t k = 1; k < arg.size(); ++k) {
      const std::string name(1, arg[k]);
      const OptionSpec *entry = scan.find_short(arg[k]);
      if (entry == nullptr) return Problem(OptionProblem::kUnknown, false, name);
      std::string value;
      if (entry->takes_value) {
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return Problem(OptionProblem::kNeedsValue, false, name);
        }
        // Ends the bundle: in "-cj8", if j takes a value, "8" is used up and must not be read as
        // an option.
        k = arg.size();
      }
      if (!scan.on_option(*entry, value, "-" + name)) return {};
    }
  }
  return {};
}

int UsageError(const char *program, const std::string &message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message.c_str(), program);
  return kExitUsage;
}

}  // namespace unkwz
