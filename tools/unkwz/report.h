// SPDX-License-Identifier: Zlib
// What the user sees on standard error: errors and notes, a progress line on
// a terminal, the list of files with -v, and the summary of a batch.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace unkwz {
class Reporter {
 public:
  // `progress`: draw the progress line (a terminal, not -q, a batch).
  Reporter(bool quiet, bool verbose, bool progress, size_t total_files, uint64_t total_bytes);

  // Each message is one line, prefixed "unkwz: ". Errors are always shown;
  // notes not with -q; verbose lines only with -v.
  void Error(const std::string &line);
  void Note(const std::string &line);
  void Verbose(const std::string &line);

  // A file is finished (converted, skipped or failed); `bytes` of input are done.
  void FileDone(uint64_t bytes);
  // Redraws the progress line when it is due.
  void Tick();
  // Removes the progress line for good.
  void Finish();

 private:
  void Say(const std::string &line);  // under the lock
  void Draw();                        // under the lock
  void Clear();                       // under the lock

  std::mutex lock_;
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
};

// Clears a progress line from the interrupt cleanup; takes no lock.
void ClearProgressOnInterrupt();

// "1.5 MiB", "312 B": sizes for people.
std::string HumanBytes(uint64_t bytes);

}  // namespace unkwz
