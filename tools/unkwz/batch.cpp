// SPDX-License-Identifier: Zlib
#include "batch.h"

#include <cstdio>
#include <map>

#include "naming.h"
#include "workers.h"

namespace unkwz {
namespace {
FileIdentities IdentitiesOf(const std::vector<WalkedInput> &inputs) {
  FileIdentities identities;
  for (const WalkedInput &input : inputs) {
    // Files passed over (not KWZ files, such as the outputs of an earlier
    // run) are no inputs: only what this run converts must not be replaced.
    if (input.disposition != Disposition::kConvert || input.path == "-") continue;
    AddIdentity(input.path, identities);
  }
  return identities;
}

// Two inputs whose outputs could get the same name ("a/x.kwz" and "b/x.kwz"
// into one -d folder; "x.kwz" and "x.it.kwz", should x.kwz hold an IT song;
// but not "x.it.kwz" and "x.xm.kwz"): the later one fails before anything is
// written, so that neither output replaces the other and the outcome does not
// depend on which thread is first.
std::vector<std::string> NameClashes(const std::vector<WalkedInput> &inputs, const Options &options) {
  std::vector<std::string> clashes(inputs.size());
  if (!options.output_path.empty() || options.test || options.list) return clashes;
  std::map<std::string, size_t> first_with_name;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].disposition != Disposition::kConvert || WritesToStdout(inputs[i].path, options)) continue;
    const std::string subfolder = options.flat ? "" : inputs[i].subfolder;
    const std::vector<std::string> names = PossibleOutputPaths(inputs[i].path, options.output_dir, subfolder);
    for (const std::string &name : names) {
      const auto found = first_with_name.find(name);
      if (found == first_with_name.end()) continue;
      clashes[i] = "its output would have the same name as that of " + DisplayName(inputs[found->second].path) +
                   " (" + DisplayName(name) + "); convert it with -o";
      break;
    }
    if (clashes[i].empty())
      for (const std::string &name : names) first_with_name.emplace(name, i);
  }
  return clashes;
}

ConvertResult Prejudged(const WalkedInput &input, const std::string &clash) {
  ConvertResult result;
  result.input_size = input.size;
  if (input.disposition == Disposition::kSkip) {
    result.outcome = Outcome::kSkipped;
    result.message = input.note;
  } else {
    result.outcome = Outcome::kFailed;
    result.message = input.disposition == Disposition::kFail ? input.note : clash;
  }
  return result;
}

// What is said about a file once it is done, kept for the reporter to show
// in input order.
std::vector<FileMessage> Announce(const WalkedInput &input, const ConvertResult &result, const Options &options) {
  const std::string name = DisplayName(input.path);
  std::vector<FileMessage> said;
  switch (result.outcome) {
    case Outcome::kConverted: {
      if (!result.warning.empty()) said.push_back({FileMessage::kNote, name + ": warning: " + result.warning});
      if (options.list) break;
      if (options.test) {
        said.push_back({FileMessage::kVerbose, name + ": OK (" + LabelOf(result.format).label + ", " +
                                                   std::to_string(result.output_size) + " bytes)"});
        break;
      }
      const std::string where = result.output.empty() ? "(standard output)" : DisplayName(result.output);
      said.push_back({FileMessage::kVerbose, name + " -> " + where + " (" + LabelOf(result.format).label + ", " +
                                                 std::to_string(result.output_size) + " bytes)"});
      break;
    }
    case Outcome::kSkipped:
      // Files met in a folder walk that are not KWZ files are expected
      // there, and so are the outputs that -n finds already made: a run
      // over a large collection names only what it did.
      said.push_back({input.from_walk || input.disposition == Disposition::kConvert ? FileMessage::kVerbose
                                                                                     : FileMessage::kNote,
                      name + ": " + result.message + ", skipped"});
      break;
    case Outcome::kFailed: said.push_back({FileMessage::kError, name + ": " + result.message}); break;
  }
  return said;
}
}  // namespace

unsigned ThreadCount(const Options &options, size_t files) {
  // Modules written one after another to standard output keep input order.
  if (options.to_stdout) return 1;
  return WorkerCount(options.jobs, files);
}

std::vector<ConvertResult> RunConversions(const std::vector<WalkedInput> &inputs, const Options &options,
                                          unsigned threads, Reporter &reporter) {
  std::vector<ConvertResult> results(inputs.size());
  const FileIdentities identities = IdentitiesOf(inputs);
  const std::vector<std::string> clashes = NameClashes(inputs, options);

  RunWorkers(inputs.size(), threads, [&](size_t i) {
    const WalkedInput &input = inputs[i];
    if (input.disposition == Disposition::kConvert && clashes[i].empty()) {
      results[i] = ConvertOne(input, options, identities);
      if (results[i].input_size == 0) results[i].input_size = input.size;
    } else {
      results[i] = Prejudged(input, clashes[i]);
    }
    reporter.FileDone(i, Announce(input, results[i], options), input.size);
  }, reporter);
  return results;
}

void ReportSummary(const std::vector<WalkedInput> &inputs, const std::vector<ConvertResult> &results,
                   const Options &options, double seconds, Reporter &reporter) {
  BatchCounts counts;
  counts.files = results.size();
  counts.seconds = seconds;
  for (const ConvertResult &result : results) {
    switch (result.outcome) {
      case Outcome::kConverted:
        ++counts.done;
        counts.warned += result.truncated;
        counts.bytes_in += result.input_size;
        counts.bytes_out += result.output_size;
        break;
      case Outcome::kSkipped: ++counts.skipped; break;
      case Outcome::kFailed: ++counts.failed; break;
    }
  }
  std::string line = SummaryLine(counts, {options.test ? "tested" : "converted", "with warnings", "of KWZ in",
                                          options.test ? "of modules checked" : "of modules out"});
  const size_t failed = counts.failed;
  if (failed == 0) {
    reporter.Note(line);
    return;
  }
  line += ":";
  for (size_t i = 0; i < results.size(); ++i)
    if (results[i].outcome == Outcome::kFailed) line += "\n  " + DisplayName(inputs[i].path) + ": " + results[i].message;
  reporter.Note(line);
}

}  // namespace unkwz
