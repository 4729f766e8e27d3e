// SPDX-License-Identifier: Zlib
// What the user sees on standard error, the same in both programs: errors
// and notes, a progress line on a terminal (files, bytes, rate, time left),
// what each file came to in input order whatever the number of threads, and
// the summary of a batch.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace unkwz {
// One line said about a file, kept until the files before it are done.
struct FileMessage {
  enum Level { kError, kNote, kVerbose } level;
  std::string text;  // without the program's name
};

class Reporter {
 public:
  // `program` prefixes every line ("unkwz: "); it must outlive the reporter.
  // `progress`: draw the progress line (a terminal, not -q, a batch).
  Reporter(const char *program, bool quiet, bool verbose, bool progress, size_t total_files, uint64_t total_bytes);

  // Each message is one line, prefixed with the program's name. Errors are
  // always shown; notes not with -q; verbose lines only with -v.
  void Error(const std::string &line);
  void Note(const std::string &line);
  void Verbose(const std::string &line);

  // File `index` (in input order) is finished, with `bytes` of input done:
  // its messages are shown once every file before it has been shown, so that
  // the output reads in input order whatever the number of threads.
  void FileDone(size_t index, std::vector<FileMessage> messages, uint64_t bytes);
  // Redraws the progress line when it is due.
  void Tick();
  // Removes the progress line for good.
  void Finish();

 private:
  void Say(const std::string &line);  // under the lock
  void Draw();                        // under the lock
  void Clear();                       // under the lock
  bool Shown(FileMessage::Level level) const;

  std::mutex lock_;
  const char *const program_;
  const bool quiet_;
  const bool verbose_;
  const bool progress_;
  const size_t total_files_;
  const uint64_t total_bytes_;
  size_t done_files_ = 0;
  uint64_t done_bytes_ = 0;
  bool line_shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  // Messages of files finished before an earlier one, by index.
  std::vector<std::vector<FileMessage>> waiting_;
  std::vector<bool> finished_;
  size_t next_to_show_ = 0;
};

// Clears a progress line from the interrupt cleanup; takes no lock.
void ClearProgressOnInterrupt();

// "1.5 MiB", "312 B": sizes for people.
std::string HumanBytes(uint64_t bytes);

// The last line of a batch, the same in both programs:
// "3 converted, 1 with warnings, 2 skipped, 0 failed (6 files; 1.2 MiB of KWZ
// in, 4.0 MiB of modules out; 0.31 s)".
struct BatchCounts {
  size_t done = 0, warned = 0, skipped = 0, failed = 0, files = 0;
  uint64_t bytes_in = 0, bytes_out = 0;
  double seconds = 0;
};
struct BatchWords {
  const char *done;       // "converted", "packed", "tested"
  const char *warned;     // "with warnings"
  const char *bytes_in;   // "of KWZ in"
  const char *bytes_out;  // "of modules out"
};
std::string SummaryLine(const BatchCounts &counts, const BatchWords &words);

}  // namespace unkwz
