// SPDX-License-Identifier: Zlib
#include "options.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "numbers.h"
#include "workers.h"

namespace unkwz {
namespace {
// Turns the argument list into an Options value or one error message. ScanCommandLine drives the
// work: it looks names up in kOptionTable through callbacks and hands back inputs and options, and
// Apply stores each option under its Key. CheckCombinations runs once at the end, when everything
// is known, so conflicts are found whatever the order of the arguments. A new option needs a Key,
// a table row, a case in Apply and a line in HelpText.
enum class Key { kOutput, kOutputDir, kJobs, kStdout, kForce, kQuiet, kVerbose, kRecursive, kInfo, kJson, kSkipSamples, kHelp, kVersion,
                 kSkipExisting, kTest, kList, kKeep, kRemove, kFlat, kStrict, kMemoryLimit, kMpeg };

// Each row holds the short letter (0 when there is only a long name), the long name, whether a
// value is needed, and the Key that ParseCommandLine casts back for Apply.
constexpr OptionSpec kOptionTable[] = {
    MakeOption('o', "output", true, Key::kOutput),
    MakeOption('d', "output-dir", true, Key::kOutputDir),
    MakeOption('j', "jobs", true, Key::kJobs),
    MakeOption('c', "stdout", false, Key::kStdout),
    MakeOption('f', "force", false, Key::kForce),
    MakeOption('q', "quiet", false, Key::kQuiet),
    MakeOption('v', "verbose", false, Key::kVerbose),
    MakeOption('r', "recursive", false, Key::kRecursive),
    MakeOption('i', "info", false, Key::kInfo),
    MakeOption(0, "json", false, Key::kJson),
    MakeOption(0, "skip-samples", false, Key::kSkipSamples),
    MakeOption(0, "mpeg", true, Key::kMpeg),
    MakeOption('n', "skip-existing", false, Key::kSkipExisting),
    MakeOption('t', "test", false, Key::kTest),
    MakeOption('l', "list", false, Key::kList),
    MakeOption('k', "keep", false, Key::kKeep),
    MakeOption(0, "rm", false, Key::kRemove),
    MakeOption(0, "flat", false, Key::kFlat),
    MakeOption(0, "strict", false, Key::kStrict),
    MakeOption(0, "memory-limit", true, Key::kMemoryLimit),
    MakeOption('h', "help", false, Key::kHelp),
    MakeOption('V', "version", false, Key::kVersion),
};

// Stores one option and returns an empty string, or returns the message for a bad value. `shown`
// is the option's spelling for that message. When an option with a value is repeated, the last one
// wins.
std::string Apply(Options &o, Key key, const std::string &value, const std::string &shown) {
  switch (key) {
    case Key::kOutput:
      // An empty path must be refused, because Options uses an empty output_path to mean that the
      // name is derived from the input; the option would otherwise be silently ignored. The same
      // holds for output_dir below.
      if (value.empty()) return "option '" + shown + "' needs a file name";
      o.output_path = value;
      break;
    case Key::kOutputDir:
      if (value.empty()) return "option '" + shown + "' needs a directory name";
      o.output_dir = value;
      break;
    case Key::kJobs: {
      uint64_t n = 0;
      // The upper bound is checked while the number is still 64 bits wide, so an oversized value
      // is refused here and not cut short by the cast to unsigned. 0 is accepted and stands for
      // one thread per core.
      if (!ParseWholeNumber(value, 0, kMaxJobs, &n))
        return "option '" + shown + "' needs a number of threads from 0 to " + std::to_string(kMaxJobs) + ", not '" + value + "'";
      o.jobs = static_cast<unsigned>(n);
      break;
    }
    case Key::kStdout: o.to_stdout = true; break;
    case Key::kForce: o.force = true; break;
    // Quiet and verbose clear each other, so the later one wins: "-q -v" ends up verbose.
    case Key::kQuiet: o.quiet = true; o.verbose = false; break;
    case Key::kVerbose: o.verbose = true; o.quiet = false; break;
    case Key::kRecursive: o.recursive = true; break;
    case Key::kInfo: o.info = true; break;
    case Key::kJson: o.json = true; break;
    case Key::kSkipSamples: o.skip_samples = true; break;
    case Key::kMpeg:
      // Only these two words are accepted, in lower case. As the flag is assigned and not just
      // set, a later "--mpeg=decode" undoes an earlier "--mpeg=silence".
      if (value != "decode" && value != "silence") return "option '" + shown + "' takes 'decode' or 'silence', not '" + value + "'";
      o.mpeg_silence = value == "silence";
      break;
    case Key::kSkipExisting: o.skip_existing = true; break;
    case Key::kTest: o.test = true; break;
    case Key::kList: o.list = true; break;
    case Key::kKeep: break;  // inputs are always kept; accepted for the habit of gzip -k
    case Key::kRemove: o.remove_input = true; break;
    case Key::kFlat: o.flat = true; break;
    case Key::kStrict: o.strict = true; break;
    case Key::kMemoryLimit:
      // UINT64_MAX leaves the 64-bit type as the only ceiling. The units are binary, so 512M is
      // 536870912 bytes.
      if (!ParseByteSize(value, UINT64_MAX, &o.memory_limit))
        return "option '" + shown + "' needs a size such as 512M or 2G (binary units K, M, G, T), not '" + value + "'";
      break;
    // Only a flag: the remaining arguments are still checked, and main reports a command-line
    // error before it looks at help or version.
    case Key::kHelp: o.help = true; break;
    case Key::kVersion: o.version = true; break;
  }
  return {};
}

// Returns the first conflict found, or an empty string. The order of the tests therefore decides
// which message appears when several apply.
std::string CheckCombinations(const Options &o) {
  // Each bool adds 0 or 1, so "-i -t" gives 2 and is refused.
  const int modes = o.info + o.list + o.test;
  if (modes > 1) return "-i, -l and -t each say what to do; give one of them";
  // This test and the next come before the early return for -i, -l and -t, so these pairs are
  // refused in those modes too.
  if (o.remove_input && o.skip_samples) return "--rm with --skip-samples would remove the only copy of the sounds";
  if (o.remove_input && o.mpeg_silence) return "--rm with --mpeg=silence would remove the only copy of MPEG sounds";
  if (o.info || o.list || o.test) return {};
  if (o.remove_input && o.to_stdout) return "--rm removes inputs whose modules are written to files; not with -c";  // --info writes nothing, so the output options do not matter
  // An empty string can stand for "not given" here because Apply refuses empty values for -o and
  // -d.
  if (!o.output_path.empty() && o.to_stdout) return "-o and -c both name the output; give one of them";
  if (!o.output_dir.empty() && o.to_stdout) return "-d and -c both name where the output goes; give one of them";
  if (!o.output_path.empty() && !o.output_dir.empty()) return "-o and -d both name where the output goes; give one of them";
  int stdin_count = 0;
  // Each comparison adds 0 or 1, so "a.kwz - -" counts 2. Standard input is a single stream and
  // cannot supply two files.
  for (const std::string &input : o.inputs) stdin_count += input == "-";
  if (stdin_count > 1) return "standard input ('-') is given more than once";
  return {};
}
}  // namespace

// The callbacks hold references to `parsed` and its options, so `scan` must not outlive this call.
// On an error the options may be partly filled, and the caller should test `error` first.
ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args) {
  ParsedCommandLine parsed;
  Options &o = parsed.options;
  OptionScan scan;
  scan.find_long = [](const std::string &name) { return FindLongOption(kOptionTable, name); };
  scan.find_short = [](char name) { return FindShortOption(kOptionTable, name); };
  scan.on_input = [&](const std::string &input) { o.inputs.push_back(input); };
  scan.on_option = [&](const OptionSpec &option, const std::string &value, const std::string &shown) {
    // The message from Apply stays in parsed.error, and the returned false tells the scan that the
    // option was not accepted. The check after the switch then picks the message up.
    parsed.error = Apply(o, static_cast<Key>(option.key), value, shown);
    return parsed.error.empty();
  };
  const OptionProblem problem = ScanCommandLine(args, scan);
  // Puts the dashes back for the messages: "--" before a long name, "-" before a letter. It has no
  // use when the kind is kNone.
  const std::string shown = (problem.is_long ? "--" : "-") + problem.name;
  switch (problem.kind) {
    case OptionProblem::kNone: break;
    case OptionProblem::kUnknown: parsed.error = "unknown option '" + shown + "'"; return parsed;
    case OptionProblem::kNeedsValue: parsed.error = "option '" + shown + "' needs a value"; return parsed;
    case OptionProblem::kTakesNoValue: parsed.error = "option '" + shown + "' takes no value"; return parsed;
  }
  // Must stay ahead of CheckCombinations, whose result overwrites parsed.error and could wipe out
  // a message from Apply.
  if (!parsed.error.empty()) return parsed;
  // --json is the form of -i or of -l; alone it means -i.
  if (o.json && !o.list) o.info = true;
  parsed.error = CheckCombinations(o);
  return parsed;
}

// One literal, not built from kOptionTable or kMaxJobs: the option names and the limit of 256 jobs
// must be changed here by hand when they change there. It ends in a newline, and main writes it as
// it is.
std::string HelpText() {
  return "Usage: unkwz [OPTION]... [FILE]...\n"
         "Rebuild the tracker modules (IT, XM, S3M, MOD, MTM) packed in KWZ files.\n"
         "\n"
         "Each FILE.kwz becomes FILE.it, FILE.xm, FILE.s3m, FILE.mod or FILE.mtm, as\n"
         "the packed song was, next to the input (FILE.it.kwz becomes FILE.it, and\n"
         "mod.FILE.kwz becomes mod.FILE for a MOD song: the names kwzpack gives come\n"
         "back); the input is kept. With no FILE, or when FILE is -, read standard\n"
         "input and write standard output.\n"
         "\n"
         "  -o, --output=PATH      write the module to PATH (one input only; - is stdout)\n"
         "  -d, --output-dir=DIR   write every module into DIR\n"
         "  -c, --stdout           write to standard output\n"
         "  -f, --force            replace existing files; write to a terminal\n"
         "  -n, --skip-existing    skip a file whose output exists already\n"
         "  -r, --recursive        convert every KWZ file found in directories; with -d\n"
         "                         the folders below each one are kept under DIR\n"
         "      --flat             with -r -d: every module straight into DIR\n"
         "  -j, --jobs=N           convert N files at once, 0 to 256 (default and 0:\n"
         "                         one per core); messages keep the input order\n"
         "  -i, --info             show what is inside; write nothing\n"
         "  -l, --list             one line per file: sizes, format, counts; totals\n"
         "  -t, --test             decode every file fully; write nothing (a file that\n"
         "                         ends early fails)\n"
         "      --json             -i or -l as JSON Lines (alone: -i)\n"
         "      --strict           a file that ends early fails (else: a warning)\n"
         "      --memory-limit=SIZE  fail a file whose decode would allocate more\n"
         "                         than SIZE in all (512M, 2G; default: no limit)\n"
         "      --skip-samples     write every sample as silence of its full size\n"
         "      --mpeg=WHAT        MPEG-coded samples: decode (the default; needs\n"
         "                         libmpg123) or silence\n"
         "  -k, --keep             keep the inputs (always done; for gzip habits)\n"
         "      --rm               remove each input once its module is written\n"
         "  -q, --quiet            report errors only\n"
         "  -v, --verbose          name every file converted\n"
         "  -h, --help             show this help and exit\n"
         "  -V, --version          show the version and exit\n"
         "\n"
         "An existing output fails the file unless -f or -n is given; devices\n"
         "and pipes are written into. Output appears only when it is complete,\n"
         "with the input's permissions and time. Exit status: 0 when every file\n"
         "was converted (or skipped), 1 when any failed, 2 for a command-line error.\n"
         "kwzpack makes KWZ files from modules, with the same options and habits.\n";
}

}  // namespace unkwz
