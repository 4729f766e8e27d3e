// unkwz: rebuilds the tracker modules packed in KWZ files.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "convert.h"
#include "info.h"
#include "input.h"
#include "options.h"
#include "report.h"
#include "safe_output.h"
#include "unkwz.h"

using namespace unkwz;

namespace {
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string &message) {
  std::fprintf(stderr, "unkwz: %s\nTry 'unkwz --help' for more information.\n", message.c_str());
  return kExitUsage;
}

std::string VersionText() {
  const uint32_t v = UNKWZ_GetVersion();
  return "unkwz " + std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
         std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF) + "\n";
}

bool WriteStdout(const std::string &text) {
  return WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

int RunInfo(const std::vector<WalkedInput> &inputs, const Options &options, Reporter &reporter) {
  bool all_ok = true;
  bool first = true;
  for (const WalkedInput &input : inputs) {
    if (input.disposition != Disposition::kConvert) {
      if (input.disposition == Disposition::kFail) {
        reporter.Error(input.path + ": " + input.note);
        all_ok = false;
      } else if (!input.from_walk) {
        reporter.Note(input.path + ": " + input.note + ", skipped");
      }
      continue;
    }
    const InputFile file = ReadWholeInput(input.path);
    SongInfo info;
    const std::string problem = file.error.empty() ? DescribeKwz(file.bytes, input.path, options.output_dir, info) : file.error;
    if (!problem.empty()) {
      reporter.Error(DisplayName(input.path) + ": " + problem);
      all_ok = false;
      continue;
    }
    // Text reports are separated by a blank line; JSON is one object a line.
    const std::string text = options.json ? InfoJson(info) : (first ? "" : "\n") + InfoText(info);
    first = false;
    if (!WriteStdout(text)) {
      reporter.Error(std::string("cannot write to standard output: ") + strerror(errno));
      return kExitFailed;
    }
  }
  return all_ok ? kExitOk : kExitFailed;
}

bool AnyToStdout(const std::vector<WalkedInput> &inputs, const Options &options) {
  for (const WalkedInput &input : inputs)
    if (input.disposition == Disposition::kConvert && WritesToStdout(input.path, options)) return true;
  return false;
}

int RunConvert(const std::vector<WalkedInput> &inputs, const Options &options, Reporter &reporter) {
  // A module is binary: like the compressors, refuse to spill it on a terminal.
  if (!options.force && AnyToStdout(inputs, options) && isatty(STDOUT_FILENO)) {
    reporter.Error("standard output is a terminal; redirect it, or use -f to write there anyway");
    return kExitFailed;
  }
  const std::vector<ConvertResult> results = RunConversions(inputs, options, ThreadCount(options, inputs.size()), reporter);
  reporter.Finish();
  if (inputs.size() > 1) ReportSummary(inputs, results, reporter);
  for (const ConvertResult &result : results)
    if (result.outcome == Outcome::kFailed) return kExitFailed;
  return kExitOk;
}

uint64_t TotalBytes(const std::vector<WalkedInput> &inputs) {
  uint64_t total = 0;
  for (const WalkedInput &input : inputs) total += input.size;
  return total;
}
}  // namespace

int main(int argc, char **argv) {
  // A reader that goes away is reported as a write error, not a silent death.
  signal(SIGPIPE, SIG_IGN);

  ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) return UsageError(parsed.error);
  Options &options = parsed.options;
  if (options.help) return WriteStdout(HelpText()) ? kExitOk : kExitFailed;
  if (options.version) return WriteStdout(VersionText()) ? kExitOk : kExitFailed;
  if (options.inputs.empty()) {
    if (isatty(STDIN_FILENO)) return UsageError("no input files (give a KWZ file, or - to read standard input)");
    options.inputs.push_back("-");
  }

  const std::vector<WalkedInput> inputs = ExpandInputs(options.inputs, options.recursive);
  if (!options.info && !options.output_path.empty() && inputs.size() != 1)
    return UsageError("-o names one output, but there are " + std::to_string(inputs.size()) + " inputs; use -d DIR");

  StartInterruptCleanup(ClearProgressOnInterrupt);
  const bool batch = inputs.size() > 1;
  Reporter reporter(options.quiet, options.verbose, batch && !options.info && isatty(STDERR_FILENO), inputs.size(),
                    TotalBytes(inputs));
  return FinishInterruptCleanup(options.info ? RunInfo(inputs, options, reporter) : RunConvert(inputs, options, reporter));
}
