// SPDX-License-Identifier: Zlib
// unkwz: rebuilds the tracker modules packed in KWZ files.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "command_line.h"
#include "convert.h"
#include "info.h"
#include "input.h"
#include "options.h"
#include "paths.h"
#include "platform.h"
#include "reporter.h"
#include "safe_output.h"
#include "unkwz.h"

using namespace unkwz;

namespace {
// The qualified name picks the two-argument function of the namespace; this one only adds the
// program's name.
int UsageError(const std::string &message) { return unkwz::UsageError("unkwz", message); }

std::string VersionText() { return std::string("unkwz ") + UNKWZ_VERSION_STRING + "\n"; }

// A reader that went away ends the program quietly, as it ends cat; any
// other failure is said with its reason.
bool WriteStdout(const std::string &text) {
  if (WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t *>(text.data()), text.size())) return true;
  if (errno == EPIPE) EndOnClosedPipe();
  std::fprintf(stderr, "unkwz: cannot write to standard output: %s\n", std::strerror(errno));
  return false;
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
    const std::string problem =
        file.error.empty() ? DescribeKwz(file.bytes, input.path, options.output_dir, options.flat ? "" : input.subfolder,
                                         options.memory_limit, info, !options.mpeg_silence)
                           : file.error;
    if (!problem.empty()) {
      reporter.Error(DisplayName(input.path) + ": " + problem);
      all_ok = false;
      // Scripts reading the JSON learn of the failure without standard error.
      if (options.json && !WriteStdout(ErrorJson(input.path, problem))) return kExitFailed;
      continue;
    }
    // Text reports are separated by a blank line; JSON is one object a line.
    const std::string text = options.json ? InfoJson(info) : (first ? "" : "\n") + InfoText(info);
    first = false;
    if (!WriteStdout(text)) return kExitFailed;
  }
  return all_ok ? kExitOk : kExitFailed;
}

// Skipped and failed entries produce no module, so they are passed over.
bool AnyToStdout(const std::vector<WalkedInput> &inputs, const Options &options) {
  for (const WalkedInput &input : inputs)
    if (input.disposition == Disposition::kConvert && WritesToStdout(input.path, options)) return true;
  return false;
}

// One failure is enough for a failing status; skipped files count as success, and so does an empty
// list.
int ExitStatusOf(const std::vector<ConvertResult> &results) {
  for (const ConvertResult &result : results)
    if (result.outcome == Outcome::kFailed) return kExitFailed;
  return kExitOk;
}

// -l: the decode of each file with silent samples gives the module's size.
int RunList(const std::vector<WalkedInput> &inputs, const Options &options, Reporter &reporter) {
  // The results come back in input order, one for each input, so results[i] and inputs[i] below
  // describe the same file.
  const std::vector<ConvertResult> results = RunConversions(inputs, options, ThreadCount(options, inputs.size()), reporter);
  // Ends the reporter's work before the list goes out, as both may share a terminal.
  reporter.Finish();
  std::string text = options.json ? "" : ListHeading();
  size_t files = 0;
  uint64_t kwz_bytes = 0, module_bytes = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    const ConvertResult &r = results[i];
    // In text mode a failed file gets no line in the list, as the reporter has named it already.
    // In JSON mode it gets a record, so a script can account for each failure.
    if (r.outcome == Outcome::kFailed && options.json) text += ErrorJson(inputs[i].path, r.message);
    // Keeps the totals to files that have a line: with two converted and one failed, the last line
    // says 2 files.
    if (r.outcome != Outcome::kConverted) continue;
    ++files;
    kwz_bytes += r.input_size;
    module_bytes += r.output_size;
    text += options.json ? ListJson(inputs[i].path, r) : ListLine(inputs[i].path, r);
  }
  if (!options.json) text += ListTotals(files, kwz_bytes, module_bytes);
  if (!WriteStdout(text)) return kExitFailed;
  return ExitStatusOf(results);
}

int RunConvert(const std::vector<WalkedInput> &inputs, const Options &options, Reporter &reporter) {
  // A module is binary: like the compressors, refuse to spill it on a terminal.
  if (!options.force && AnyToStdout(inputs, options) && IsTerminal(STDOUT_FILENO)) {
    reporter.Error("standard output is a terminal; redirect it, or use -f to write there anyway");
    return kExitFailed;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<ConvertResult> results = RunConversions(inputs, options, ThreadCount(options, inputs.size()), reporter);
  reporter.Finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (inputs.size() > 1) ReportSummary(inputs, results, options, seconds, reporter);
  return ExitStatusOf(results);
}

// -d DIR: made when it is missing, as unzip makes its folder; a file of
// that name stops the run before anything is read.
int PrepareOutputDir(const Options &options) {
  if (options.output_dir.empty() || options.info || options.list || options.test) return kExitOk;
  PathInfo info;
  if (LookAtPath(options.output_dir, true, info)) {
    if (info.kind == PathKind::kFolder) return kExitOk;
    std::fprintf(stderr, "unkwz: %s: exists and is not a directory\n", options.output_dir.c_str());
    return kExitUsage;
  }
  std::string made;
  // The root ("/", "C:\", "\\?\C:\") is there; folders are made from the
  // first component after it.
  const size_t root = PathRootLength(options.output_dir);
  size_t from = root > 0 ? root - 1 : 0;
  for (;;) {
    size_t slash = from + 1;
    while (slash < options.output_dir.size() && !IsPathSeparator(options.output_dir[slash])) ++slash;
    if (slash >= options.output_dir.size()) slash = std::string::npos;
    made = options.output_dir.substr(0, slash);
    // A drive or share at the start ("C:", "\\host") is there, not made.
    const bool there = LookAtPath(made, true, info) && info.kind == PathKind::kFolder;
    if (!made.empty() && !there && MakeFolder(made) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "unkwz: cannot make the directory %s: %s\n", made.c_str(), std::strerror(errno));
      return kExitUsage;
    }
    if (slash == std::string::npos) break;
    from = slash;
  }
  if (!LookAtPath(options.output_dir, true, info) || info.kind != PathKind::kFolder) {
    std::fprintf(stderr, "unkwz: %s: exists and is not a directory\n", options.output_dir.c_str());
    return kExitUsage;
  }
  return kExitOk;
}

// Inputs of unknown size add 0, so the sum can be lower than what is read in the end.
uint64_t TotalBytes(const std::vector<WalkedInput> &inputs) {
  uint64_t total = 0;
  for (const WalkedInput &input : inputs) total += input.size;
  return total;
}
}  // namespace

int main(int argc, char **argv) {
  // A reader that goes away is seen as EPIPE, and the program ends quietly
  // once its temporary files are removed.
  PrepareStandardStreams();

  ParsedCommandLine parsed = ParseCommandLine(ProgramArguments(argc, argv));
  if (!parsed.error.empty()) return UsageError(parsed.error);
  Options &options = parsed.options;
  if (options.help) return WriteStdout(HelpText()) ? kExitOk : kExitFailed;
  if (options.version) return WriteStdout(VersionText()) ? kExitOk : kExitFailed;
  if (options.inputs.empty()) {
    if (IsTerminal(STDIN_FILENO)) return UsageError("no input files (give a KWZ file, or - to read standard input)");
    options.inputs.push_back("-");
  }

  std::vector<std::string> without_kwz;
  const std::vector<WalkedInput> inputs = ExpandInputs(options.inputs, options.recursive, without_kwz);
  const bool writes = !options.info && !options.list && !options.test;
  if (writes && !options.output_path.empty() && inputs.size() != 1)
    return UsageError("-o names one output, but there are " + std::to_string(inputs.size()) + " inputs; use -d DIR");
  if (const int status = PrepareOutputDir(options); status != kExitOk) return status;

  StartInterruptCleanup("unkwz", ClearProgressOnInterrupt);
  const bool batch = inputs.size() > 1;
  Reporter reporter("unkwz", options.quiet, options.verbose, batch && !options.info && IsTerminal(STDERR_FILENO), inputs.size(),
                    TotalBytes(inputs));
  for (const std::string &folder : without_kwz) reporter.Note(folder + ": no KWZ file found in this folder or below");
  int status;
  if (options.info) {
    status = RunInfo(inputs, options, reporter);
  } else if (options.list) {
    status = RunList(inputs, options, reporter);
  } else {
    status = RunConvert(inputs, options, reporter);
  }
  return FinishInterruptCleanup(status);
}
