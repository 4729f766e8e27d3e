// SPDX-License-Identifier: Zlib
#include "batch.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <thread>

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

// Two inputs whose outputs would get the same name ("a/x.kwz" and "b/x.kwz"
// into one -d folder): the later one fails before anything is written, so
// that neither output replaces the other and the outcome does not depend on
// which thread is first.
std::vector<std::string> NameClashes(const std::vector<WalkedInput> &inputs, const Options &options) {
  std::vector<std::string> clashes(inputs.size());
  if (!options.output_path.empty() || options.test || options.list) return clashes;
  std::map<std::string, size_t> first_with_stem;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].disposition != Disposition::kConvert || WritesToStdout(inputs[i].path, options)) continue;
    const std::string stem = OutputClashKey(inputs[i].path, options.output_dir, options.flat ? "" : inputs[i].subfolder);
    const auto [entry, inserted] = first_with_stem.emplace(stem, i);
    if (!inserted)
      clashes[i] = "its output would have the same name as that of " + inputs[entry->second].path + "; convert it with -o";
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

void Announce(const WalkedInput &input, const ConvertResult &result, const Options &options, Reporter &reporter) {
  const std::string name = DisplayName(input.path);
  switch (result.outcome) {
    case Outcome::kConverted: {
      if (!result.warning.empty()) reporter.Note(name + ": warning: " + result.warning);
      if (options.list) break;
      if (options.test) {
        reporter.Verbose(name + ": OK (" + LabelOf(result.format).label + ", " + std::to_string(result.output_size) +
                         " bytes)");
        break;
      }
      const std::string where = result.output.empty() ? "(standard output)" : result.output;
      reporter.Verbose(name + " -> " + where + " (" + LabelOf(result.format).label + ", " +
                       std::to_string(result.output_size) + " bytes)");
      break;
    }
    case Outcome::kSkipped:
      // Files met in a folder walk that are not KWZ files are expected
      // there, and so are the outputs that -n finds already made: a run
      // over a large collection names only what it did.
      if (input.from_walk || input.disposition == Disposition::kConvert) {
        reporter.Verbose(name + ": " + result.message + ", skipped");
      } else {
        reporter.Note(name + ": " + result.message + ", skipped");
      }
      break;
    case Outcome::kFailed: reporter.Error(name + ": " + result.message); break;
  }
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

  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::mutex done_lock;
  std::condition_variable done_signal;

  auto work = [&] {
    for (size_t i = next++; i < inputs.size(); i = next++) {
      const WalkedInput &input = inputs[i];
      if (input.disposition == Disposition::kConvert && clashes[i].empty()) {
        results[i] = ConvertOne(input, options, identities);
        if (results[i].input_size == 0) results[i].input_size = input.size;
      } else {
        results[i] = Prejudged(input, clashes[i]);
      }
      Announce(input, results[i], options, reporter);
      reporter.FileDone(input.size);
      reporter.Tick();
      // Only the last file wakes the waiting thread, which otherwise looks
      // every 100 ms: a wake-up per file made every worker queue on the lock.
      if (++finished == inputs.size()) {
        std::lock_guard<std::mutex> hold(done_lock);
        done_signal.notify_one();
      }
    }
  };

  if (threads <= 1) {
    work();
    return results;
  }
#ifdef M_MMAP_THRESHOLD
  // Each file's buffers would otherwise be mapped and unmapped afresh, and
  // with many threads the page faults and unmappings queue on the process's
  // one memory-map lock. Kept in the heap, the next file reuses them.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  {
    // This thread keeps the progress line moving while the workers run.
    std::unique_lock<std::mutex> hold(done_lock);
    while (finished < inputs.size()) {
      done_signal.wait_for(hold, std::chrono::milliseconds(100));
      hold.unlock();
      reporter.Tick();
      hold.lock();
    }
  }
  for (std::thread &worker : pool) worker.join();
  return results;
}

void ReportSummary(const std::vector<WalkedInput> &inputs, const std::vector<ConvertResult> &results,
                   const Options &options, double seconds, Reporter &reporter) {
  size_t converted = 0, warned = 0, skipped = 0, failed = 0;
  uint64_t bytes_in = 0, bytes_out = 0;
  for (const ConvertResult &result : results) {
    switch (result.outcome) {
      case Outcome::kConverted:
        ++converted;
        warned += result.truncated;
        bytes_in += result.input_size;
        bytes_out += result.output_size;
        break;
      case Outcome::kSkipped: ++skipped; break;
      case Outcome::kFailed: ++failed; break;
    }
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  std::string line = std::to_string(converted) + (options.test ? " tested" : " converted") + ", " +
                     std::to_string(warned) + " with warnings, " + std::to_string(skipped) + " skipped, " +
                     std::to_string(failed) + " failed (" + std::to_string(results.size()) + " files; " +
                     HumanBytes(bytes_in) + " of KWZ in, " + HumanBytes(bytes_out) + " of modules " +
                     (options.test ? "checked" : "out") + "; " + time + " s)";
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
