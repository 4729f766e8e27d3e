#include "options.h"

#include <cstdlib>

namespace unkwz {
namespace {
enum class Key { kOutput, kOutputDir, kJobs, kStdout, kForce, kQuiet, kVerbose, kRecursive, kInfo, kJson, kSkipSamples, kHelp, kVersion };

struct OptionSpec {
  char short_name;  // 0: long form only
  const char *long_name;
  bool takes_value;
  Key key;
};

constexpr OptionSpec kOptionTable[] = {
    {'o', "output", true, Key::kOutput},
    {'d', "output-dir", true, Key::kOutputDir},
    {'j', "jobs", true, Key::kJobs},
    {'c', "stdout", false, Key::kStdout},
    {'f', "force", false, Key::kForce},
    {'q', "quiet", false, Key::kQuiet},
    {'v', "verbose", false, Key::kVerbose},
    {'r', "recursive", false, Key::kRecursive},
    {'i', "info", false, Key::kInfo},
    {0, "json", false, Key::kJson},
    {0, "skip-samples", false, Key::kSkipSamples},
    {'h', "help", false, Key::kHelp},
    {'V', "version", false, Key::kVersion},
};

const OptionSpec *FindShort(char c) {
  for (const OptionSpec &entry : kOptionTable)
    if (entry.short_name == c) return &entry;
  return nullptr;
}

const OptionSpec *FindLong(const std::string &name) {
  for (const OptionSpec &entry : kOptionTable)
    if (name == entry.long_name) return &entry;
  return nullptr;
}

// More threads than this only add memory: every one holds a whole file.
constexpr unsigned long kMaxJobs = 256;

std::string Apply(Options &o, Key key, const std::string &value, const std::string &shown) {
  switch (key) {
    case Key::kOutput:
      if (value.empty()) return "option '" + shown + "' needs a file name";
      o.output_path = value;
      break;
    case Key::kOutputDir:
      if (value.empty()) return "option '" + shown + "' needs a directory name";
      o.output_dir = value;
      break;
    case Key::kJobs: {
      char *end = nullptr;
      const unsigned long n = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || value[0] == '-' || n > kMaxJobs)
        return "option '" + shown + "' needs a number of threads from 0 to " + std::to_string(kMaxJobs) + ", not '" + value + "'";
      o.jobs = static_cast<unsigned>(n);
      break;
    }
    case Key::kStdout: o.to_stdout = true; break;
    case Key::kForce: o.force = true; break;
    case Key::kQuiet: o.quiet = true; o.verbose = false; break;
    case Key::kVerbose: o.verbose = true; o.quiet = false; break;
    case Key::kRecursive: o.recursive = true; break;
    case Key::kInfo: o.info = true; break;
    case Key::kJson: o.json = true; o.info = true; break;
    case Key::kSkipSamples: o.skip_samples = true; break;
    case Key::kHelp: o.help = true; break;
    case Key::kVersion: o.version = true; break;
  }
  return {};
}

std::string CheckCombinations(const Options &o) {
  if (o.info) return {};  // --info writes nothing, so the output options do not matter
  if (!o.output_path.empty() && o.to_stdout) return "-o and -c both name the output; give one of them";
  if (!o.output_dir.empty() && o.to_stdout) return "-d and -c both name where the output goes; give one of them";
  if (!o.output_path.empty() && !o.output_dir.empty()) return "-o and -d both name where the output goes; give one of them";
  int stdin_count = 0;
  for (const std::string &input : o.inputs) stdin_count += input == "-";
  if (stdin_count > 1) return "standard input ('-') is given more than once";
  return {};
}
}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args) {
  ParsedCommandLine parsed;
  Options &o = parsed.options;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (options_ended || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionSpec *entry = FindLong(name);
      if (entry == nullptr) {
        parsed.error = "unknown option '--" + name + "'";
        return parsed;
      }
      std::string value;
      if (equals != std::string::npos) {
        if (!entry->takes_value) {
          parsed.error = "option '--" + name + "' takes no value";
          return parsed;
        }
        value = arg.substr(equals + 1);
      } else if (entry->takes_value) {
        if (i + 1 >= args.size()) {
          parsed.error = "option '--" + name + "' needs a value";
          return parsed;
        }
        value = args[++i];
      }
      parsed.error = Apply(o, entry->key, value, "--" + name);
      if (!parsed.error.empty()) return parsed;
      continue;
    }
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionSpec *entry = FindShort(arg[k]);
      const std::string shown = std::string("-") + arg[k];
      if (entry == nullptr) {
        parsed.error = "unknown option '" + shown + "'";
        return parsed;
      }
      std::string value;
      if (entry->takes_value) {
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          parsed.error = "option '" + shown + "' needs a value";
          return parsed;
        }
        k = arg.size();
      }
      parsed.error = Apply(o, entry->key, value, shown);
      if (!parsed.error.empty()) return parsed;
    }
  }
  parsed.error = CheckCombinations(o);
  return parsed;
}

std::string HelpText() {
  return "Usage: unkwz [OPTION]... [FILE]...\n"
         "Rebuild the tracker modules (IT, XM, S3M, MOD, MTM) packed in KWZ files.\n"
         "\n"
         "Each FILE.kwz becomes FILE.it, FILE.xm, FILE.s3m, FILE.mod or FILE.mtm, as\n"
         "the packed song was, next to the input; the input is kept. With no FILE,\n"
         "or when FILE is -, read standard input and write standard output.\n"
         "\n"
         "  -o, --output=PATH      write the module to PATH (one input only; - is stdout)\n"
         "  -d, --output-dir=DIR   write every module into DIR\n"
         "  -c, --stdout           write to standard output\n"
         "  -f, --force            replace existing files; write to a terminal\n"
         "  -r, --recursive        convert every KWZ file found in directories\n"
         "  -j, --jobs=N           convert N files at once (default and 0: one per core)\n"
         "  -i, --info             show what is inside; write nothing\n"
         "      --json             the same as --info, as JSON, one object per line\n"
         "      --skip-samples     write every sample as silence of its full size\n"
         "  -q, --quiet            report errors only\n"
         "  -v, --verbose          name every file converted\n"
         "  -h, --help             show this help and exit\n"
         "  -V, --version          show the version and exit\n"
         "\n"
         "Existing files are kept unless --force is given. Output appears only\n"
         "when it is complete. Exit status: 0 when every file was converted,\n"
         "1 when any failed, 2 for a command-line error.\n";
}

}  // namespace unkwz
