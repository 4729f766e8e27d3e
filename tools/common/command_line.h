// SPDX-License-Identifier: Zlib
// Going through a command line the way both programs read it: short
// options may be bundled (-cf) and take their value attached or as the next
// argument (-j8, -j 8); long options take it after '=' or as the next
// argument; "--" ends the options; "-" and "" are inputs. The programs keep
// their own option tables, their own messages and what each option does.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace unkwz {
struct OptionSpec {
  char short_name;        // 0: long form only
  const char *long_name;
  bool takes_value;
  int key;                // the program's own name for the option
};

// A row of a program's table, with the program's own key type.
template <typename Key>
constexpr OptionSpec MakeOption(char short_name, const char *long_name, bool takes_value, Key key) {
  return OptionSpec{short_name, long_name, takes_value, static_cast<int>(key)};
}

const OptionSpec *FindShortOption(std::span<const OptionSpec> table, char name);
const OptionSpec *FindLongOption(std::span<const OptionSpec> table, const std::string &name);

struct OptionProblem {
  enum Kind { kNone, kUnknown, kNeedsValue, kTakesNoValue } kind = kNone;
  bool is_long = false;
  std::string name;        // without the dashes
  bool has_value = false;  // a --name=value
  std::string value;
};

struct OptionScan {
  std::function<const OptionSpec *(const std::string &name)> find_long;
  std::function<const OptionSpec *(char name)> find_short;
  std::function<void(const std::string &input)> on_input;
  // An option with its value, and as the user wrote it ("-j", "--jobs");
  // false stops the scan (the value was refused).
  std::function<bool(const OptionSpec &option, const std::string &value, const std::string &shown)> on_option;
};

// Stops at the first problem with the command line itself, or when
// `on_option` refuses a value (kNone then).
OptionProblem ScanCommandLine(const std::vector<std::string> &args, const OptionScan &scan);

// Exit statuses of both programs, as the usual compressors have them.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // some file could not be converted
constexpr int kExitUsage = 2;   // the command line is wrong

// "PROGRAM: MESSAGE" and the pointer to --help on standard error; returns
// kExitUsage.
int UsageError(const char *program, const std::string &message);

}  // namespace unkwz
