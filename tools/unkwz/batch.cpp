#include "batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

#include "naming.h"

namespace unkwz {
namespace {
FileIdentities IdentitiesOf(const std::vector<WalkedInput> &inputs) {
  FileIdentities identities;
  for (const WalkedInput &input : inputs) {
    struct stat info;
    if (input.path != "-" && stat(input.path.c_str(), &info) == 0) identities.insert({info.st_dev, info.st_ino});
  }
  return identities;
}

// Two inputs whose outputs would get the same name ("a/x.kwz" and "b/x.kwz"
// into one -d folder): the later one fails before anything is written, so
// that neither output replaces the other and the outcome does not depend on
// which thread is first.
std::vector<std::string> NameClashes(const std::vector<WalkedInput> &inputs, const Options &options) {
  std::vector<std::string> clashes(inputs.size());
  if (!options.output_path.empty()) return clashes;
  std::map<std::string, size_t> first_with_stem;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].disposition != Disposition::kConvert || WritesToStdout(inputs[i].path, options)) continue;
    const std::string stem = OutputStemFor(inputs[i].path, options.output_dir);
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

void Announce(const WalkedInput &input, const ConvertResult &result, Reporter &reporter) {
  const std::string name = DisplayName(input.path);
  switch (result.outcome) {
    case Outcome::kConverted: {
      if (!result.warning.empty()) reporter.Note(name + ": warning: " + result.warning);
      const std::string where = result.output.empty() ? "(standard output)" : result.output;
      reporter.Verbose(name + " -> " + where + " (" + LabelOf(result.format).label + ", " +
                       std::to_string(result.output_size) + " bytes)");
      break;
    }
    case Outcome::kSkipped:
      // Files met in a folder walk that are not KWZ files are expected there.
      if (input.from_walk) {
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
  unsigned threads = options.jobs;
  if (threads == 0) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    threads = cores > 0 ? static_cast<unsigned>(cores) : 1;
  }
  // Modules written one after another to standard output keep input order.
  if (options.to_stdout) threads = 1;
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, files)));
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
        results[i] = ConvertOne(input.path, options, identities);
        if (results[i].input_size == 0) results[i].input_size = input.size;
      } else {
        results[i] = Prejudged(input, clashes[i]);
      }
      Announce(input, results[i], reporter);
      reporter.FileDone(input.size);
      reporter.Tick();
      {
        std::lock_guard<std::mutex> hold(done_lock);
        ++finished;
      }
      done_signal.notify_one();
    }
  };

  if (threads <= 1) {
    work();
    return results;
  }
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

void ReportSummary(const std::vector<WalkedInput> &inputs, const std::vector<ConvertResult> &results, Reporter &reporter) {
  size_t counts[3] = {0, 0, 0};
  for (const ConvertResult &result : results) ++counts[static_cast<int>(result.outcome)];
  const size_t failed = counts[static_cast<int>(Outcome::kFailed)];
  std::string line = std::to_string(counts[static_cast<int>(Outcome::kConverted)]) + " converted, " +
                     std::to_string(counts[static_cast<int>(Outcome::kSkipped)]) + " skipped, " +
                     std::to_string(failed) + " failed";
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
