// SPDX-License-Identifier: Zlib
// kwzpack: packs tracker modules (IT, XM, S3M, MOD, MTM) into KWZ files.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "files.h"
#include "options.h"
#include "pack_file.h"
#include "platform.h"
#include "reporter.h"
#include "safe_output.h"
#include "text_escape.h"
#include "workers.h"
#include "unkwz.h"

using namespace unkwz;

namespace {
// Runs kwzpack from arguments to exit status. main parses the options, expands folders into inputs
// and turns down impossible combinations before a module is packed; then the workers call
// PackOneFile, and the summary and the list are made from what they leave. The inputs, clashes and
// results are parallel vectors: index i means the same file in each, and their sizes stay fixed
// while threads run. Messages and progress go through the Reporter, while standard output is kept
// for the list, the help, the version or a KWZ file.
int UsageError(const std::string &message) { return unkwz::UsageError("kwzpack", message); }

// A reader that went away ends the program quietly, as it ends cat.
bool WriteStdout(const std::string &text) {
  if (WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t *>(text.data()), text.size())) return true;
  // errno still belongs to the failed write here; a call in between could change it.
  if (errno == EPIPE) EndOnClosedPipe();
  std::fprintf(stderr, "kwzpack: cannot write to standard output: %s\n", std::strerror(errno));
  return false;
}

// Two inputs that would write the same file ("a/x.it" and "b/x.it" with
// --flat, one file named twice): the later one fails before anything is
// written, so that no output of this run replaces another, whatever the
// order the threads finish in.
std::vector<std::string> NameClashes(const std::vector<PackInput> &inputs, const PackCommandLine &c) {
  // One entry for each input, empty where there is no clash, so that PackOneFile can be handed
  // clashes[i] directly.
  std::vector<std::string> clashes(inputs.size());
  std::map<std::string, size_t> first_with_name;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // A skipped or failed input writes nothing, so it must not claim a name that a later input
    // could use.
    if (inputs[i].disposition != PackInput::kPack) continue;
    const std::string output = OutputOf(inputs[i], c);
    // With -t and -l the output is empty, and inputs bound for standard output are counted in main
    // instead.
    if (output.empty() || output == "-") continue;
    // emplace leaves an existing entry alone, so each later input is told of the first. With -d
    // out --flat, a/x.it takes out/x.it.kwz at index 0; b/x.it at index 1 is not inserted, and
    // clashes[1] names a/x.it.
    const auto [entry, inserted] = first_with_name.emplace(output, i);
    if (!inserted)
      clashes[i] = "its output " + ShownName(output) + " would be that of " + ShownInput(inputs[entry->second].path) +
                   "; pack it with -o" + (c.flat ? " or without --flat" : "");
  }
  return clashes;
}

std::string Percent(uint64_t part, uint64_t whole) {
  char text[32];
  // 500 of 2000 gives "25.0%". An empty whole gives "0.0%" rather than a division by zero, as in
  // the totals when no file was packed.
  std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

std::string Column(const std::string &text, size_t width) {
  // Pads on the left, so numbers line up at their right edge: "IT" at width 8 gets six spaces. A
  // text that is too long is kept whole and pushes the line out, since a cut number would mislead.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string ListLine(const std::string &path, const PackResult &r) {
  // The widths 14, 12, 8, 8 and 7 must stay the same as those of the heading in WriteList.
  return Column(std::to_string(r.in_bytes), 14) + Column(std::to_string(r.out_bytes), 12) +
         Column(Percent(r.out_bytes, r.in_bytes), 8) + Column(r.format, 8) + Column(std::to_string(r.dropped.size()), 7) +
         "  " + ShownInput(path) + "\n";
}

std::string ListJson(const std::string &path, const PackResult &r) {
  std::string out = "{\"file\":" + JsonString(path);
  // A failed file still gets its JSON line, with only its name and the error, so a reader of the
  // list can tell it from one that was skipped.
  if (r.outcome != PackResult::kPacked) return out + ",\"error\":" + JsonString(r.message) + "}\n";
  out += ",\"format\":" + JsonString(r.format);
  out += ",\"module_bytes\":" + std::to_string(r.in_bytes);
  out += ",\"kwz_bytes\":" + std::to_string(r.out_bytes);
  out += ",\"dropped\":[";
  for (size_t i = 0; i < r.dropped.size(); ++i) out += (i ? "," : "") + JsonString(r.dropped[i]);
  return out + "]}\n";
}

// -l: one line per file packed (in memory), and the totals.
bool WriteList(const std::vector<PackInput> &inputs, const std::vector<PackResult> &results, bool json) {
  std::string text = json ? "" : Column("module bytes", 14) + Column("kwz bytes", 12) + Column("ratio", 8) +
                                     Column("format", 8) + Column("drops", 7) + "  name\n";
  size_t files = 0;
  uint64_t in = 0, out = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    const PackResult &r = results[i];
    // Skipped files appear in neither form of the list.
    if (r.outcome == PackResult::kSkipped) continue;
    if (json) {
      text += ListJson(inputs[i].path, r);
    } else if (r.outcome == PackResult::kPacked) {
      text += ListLine(inputs[i].path, r);
    }
    // Totals take in packed files only. A failed file has in_bytes set but no KWZ size, and would
    // distort the ratio.
    if (r.outcome != PackResult::kPacked) continue;
    ++files;
    in += r.in_bytes;
    out += r.out_bytes;
  }
  // JSON output has no totals line, so that every line describes one file. The blank column of 15
  // spans format (8) and drops (7).
  if (!json)
    text += Column(std::to_string(in), 14) + Column(std::to_string(out), 12) + Column(Percent(out, in), 8) +
            Column("", 15) + "  " + std::to_string(files) + (files == 1 ? " file\n" : " files\n");
  return WriteStdout(text);
}

void ReportSummary(const std::vector<PackInput> &inputs, const std::vector<PackResult> &results,
                   const PackCommandLine &c, double seconds, Reporter &reporter) {
  BatchCounts counts;
  counts.files = results.size();
  counts.seconds = seconds;
  for (const PackResult &r : results) {
    switch (r.outcome) {
      case PackResult::kPacked:
        ++counts.done;
        // The comparison adds 0 or 1, so this counts files with drops and not the drops
        // themselves.
        counts.warned += !r.dropped.empty();
        counts.bytes_in += r.in_bytes;
        counts.bytes_out += r.out_bytes;
        break;
      case PackResult::kSkipped: ++counts.skipped; break;
      case PackResult::kFailed: ++counts.failed; break;
    }
  }
  // With -t and -l the KWZ files exist in memory only, hence "made" in place of "out".
  std::string line = SummaryLine(counts, {c.test ? "tested" : "packed", "with drops", "of modules in",
                                          c.test || c.list ? "of KWZ made" : "of KWZ out"});
  if (counts.failed != 0) {
    line += ":";
    // Failures are repeated under the summary in input order, because their first messages may be
    // far up in a long run.
    for (size_t i = 0; i < results.size(); ++i)
      if (results[i].outcome == PackResult::kFailed) line += "\n  " + ShownInput(inputs[i].path) + ": " + results[i].message;
  }
  reporter.Note(line);
}

uint64_t TotalBytes(const std::vector<PackInput> &inputs) {
  uint64_t total = 0;
  // Inputs of unknown size, such as standard input, add 0 here.
  for (const PackInput &input : inputs) total += input.size;
  return total;
}
}  // namespace

int main(int argc, char **argv) {
  // A reader that goes away is seen as EPIPE, and the program ends quietly
  // once its temporary files are removed.
  PrepareStandardStreams();
  PackCommandLine c = ParsePackCommandLine(ProgramArguments(argc, argv));
  // The error comes before help and version, so a bad option next to -h is reported and no help is
  // shown.
  if (!c.error.empty()) return UsageError(c.error);
  if (c.help) return WriteStdout(PackHelpText()) ? kExitOk : kExitFailed;
  if (c.version) {
    const uint32_t v = UNKWZ_GetVersion();
    char text[64];
    // One byte for each part, highest first: 0x01020304 prints as 1.2.3.4.
    std::snprintf(text, sizeof text, "kwzpack %u.%u.%u.%u\n", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return WriteStdout(text) ? kExitOk : kExitFailed;
  }
  if (c.inputs.empty()) {
    // On a terminal the program would seem to hang waiting for typed input; a pipe or a redirected
    // file is read as if - had been given.
    if (IsTerminal(STDIN_FILENO)) return UsageError("no input files (give a module file, or - to read standard input)");
    c.inputs.push_back("-");
  }
  std::vector<std::string> without_modules;
  const std::vector<PackInput> inputs = ExpandPackInputs(c.inputs, c.recursive, without_modules);
  const bool writes = !c.test && !c.list;
  // Counted after folders are expanded, and skipped entries count too: a folder with one module
  // and one text file makes 2 inputs, so -o is refused.
  if (writes && !c.output_path.empty() && inputs.size() != 1)
    return UsageError("-o names one output, but there are " + std::to_string(inputs.size()) + " inputs; use -d DIR");
  size_t to_stdout = 0;
  // PacksToStdout is false for -t and -l, so those runs pass this check and the terminal check
  // with many inputs.
  for (const PackInput &input : inputs) to_stdout += input.disposition == PackInput::kPack && PacksToStdout(input, c);
  if (to_stdout > 1) return UsageError("only one KWZ file can go to standard output");
  // A KWZ file is binary: like the compressors, refuse to spill it on a terminal.
  if (to_stdout != 0 && !c.force && IsTerminal(STDOUT_FILENO)) {
    std::fprintf(stderr, "kwzpack: standard output is a terminal; redirect it, or use -f to write there anyway\n");
    return kExitFailed;
  }
  // -d DIR is made when it is missing; a file of that name stops the run
  // before anything is read, as in unkwz.
  if (writes && !c.output_dir.empty() && !MakeFolderTree(c.output_dir)) {
    if (errno == ENOTDIR || errno == EEXIST)
      std::fprintf(stderr, "kwzpack: %s: exists and is not a directory\n", ShownName(c.output_dir).c_str());
    else
      std::fprintf(stderr, "kwzpack: cannot make the directory %s: %s\n", ShownName(c.output_dir).c_str(),
                   std::strerror(errno));
    return kExitUsage;
  }

  // Set up before a worker can create a temporary file. The returns above happen earlier, so only
  // the last one has to go through FinishInterruptCleanup.
  StartInterruptCleanup("kwzpack", ClearProgressOnInterrupt);
  const bool batch = inputs.size() > 1;
  Reporter reporter("kwzpack", c.quiet, c.verbose, batch && IsTerminal(STDERR_FILENO), inputs.size(), TotalBytes(inputs));
  for (const std::string &folder : without_modules)
    reporter.Note(ShownName(folder) + ": no module found in this folder or below");
  // Identities and clashes are complete before the threads start and are only read after that, so
  // they need no lock.
  const FileIdentities identities = IdentitiesOf(inputs);
  const std::vector<std::string> clashes = NameClashes(inputs, c);
  // Sized in advance: each worker assigns its own element, and the vector never grows under
  // another thread.
  std::vector<PackResult> results(inputs.size());
  const auto start = std::chrono::steady_clock::now();
  // Standard output takes one file, so its order needs no care.
  RunWorkers(inputs.size(), WorkerCount(c.jobs, inputs.size()), [&](size_t i) {
    results[i] = PackOneFile(inputs[i], c, identities, clashes[i]);
    // The messages are moved out to the reporter, so said must not be used after this; the
    // outcome, message and byte counts stay for the summary and the list. When the size was not
    // known beforehand, the bytes actually read stand in for it.
    reporter.FileDone(i, std::move(results[i].said), inputs[i].size ? inputs[i].size : results[i].in_bytes);
  }, reporter);
  reporter.Finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (batch) ReportSummary(inputs, results, c, seconds, reporter);
  bool all_ok = true;
  // Only kFailed spoils the exit status; a skipped file counts as success.
  for (const PackResult &r : results) all_ok = all_ok && r.outcome != PackResult::kFailed;
  // A list that could not be written fails the run even when every file was packed.
  if (c.list && !WriteList(inputs, results, c.json)) all_ok = false;
  return FinishInterruptCleanup(all_ok ? kExitOk : kExitFailed);
}
