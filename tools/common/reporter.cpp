// SPDX-License-Identifier: Zlib
#include "reporter.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "safe_output.h"

namespace unkwz {
namespace {
// Set while a progress line stands on the terminal, for the interrupt.
std::atomic<bool> g_progress_line_shown{false};

// The carriage return goes to the first column, and the escape sequence erases from there to the
// end of the line.
constexpr const char *kClearLine = "\r\033[K";
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

void PutError(const std::string &text) {
  WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// The terminal's width, so that the progress line never wraps (a wrapped
// line cannot be cleared with one carriage return); 80 when unknown.
size_t TerminalWidth() {
  // The qualified name reaches the platform's function, which takes a descriptor; unqualified, the
  // name would find this wrapper instead.
  const size_t width = unkwz::TerminalWidth(STDERR_FILENO);
  return width > 0 ? width : 80;
}

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60"; 3725 gives
// "1:02:05".
std::string Clock(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}
}  // namespace

std::string HumanBytes(uint64_t bytes) {
  static const char *const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Stops at the last unit, so sizes past 1024 TiB just show a larger number. 1536 bytes never
  // enter the loop and give "1.5 KiB".
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

// Relies on the atomic flag because line_shown_ belongs to a Reporter and is guarded by its lock.
void ClearProgressOnInterrupt() {
  if (g_progress_line_shown.load()) PutError(kClearLine);
}

// last_draw_ starts one interval in the past, so the first Tick draws at once. It is computed from
// start_, which must stay declared before it in the class, since members are initialized in
// declaration order.
Reporter::Reporter(const char *program, bool quiet, bool verbose, bool progress, size_t total_files,
                   uint64_t total_bytes)
    : program_(program),
      quiet_(quiet),
      verbose_(verbose),
      progress_(progress && !quiet),
      total_files_(total_files),
      total_bytes_(total_bytes),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_ - kRedrawInterval),
      waiting_(total_files),
      finished_(total_files, false) {}

// Verbose lines depend on verbose_ alone: with both flags set they still appear, while notes do
// not.
bool Reporter::Shown(FileMessage::Level level) const {
  switch (level) {
    case FileMessage::kError: return true;
    case FileMessage::kNote: return !quiet_;
    case FileMessage::kVerbose: return verbose_;
  }
  return true;
}

void Reporter::Error(const std::string &line) {
  std::lock_guard<std::mutex> hold(lock_);
  Say(line);
}

void Reporter::Note(const std::string &line) {
  // quiet_ is const, so it can be read before the lock is taken.
  if (quiet_) return;
  std::lock_guard<std::mutex> hold(lock_);
  Say(line);
}

void Reporter::Verbose(const std::string &line) {
  if (!verbose_) return;
  std::lock_guard<std::mutex> hold(lock_);
  Say(line);
}

// next_to_show_ is the first file not yet shown. If file 2 of three finishes first, its messages
// wait; file 0 is shown when it finishes, and when file 1 finishes the loop shows 1 and then 2.
void Reporter::FileDone(size_t index, std::vector<FileMessage> messages, uint64_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  // The counters move before anything is said, so a progress line redrawn by Say already includes
  // this file.
  ++done_files_;
  done_bytes_ += bytes;
  // An index past the announced total has no slot to wait in, so its messages are shown at once,
  // out of order.
  if (index >= finished_.size()) {
    for (const FileMessage &message : messages)
      if (Shown(message.level)) Say(message.text);
    return;
  }
  waiting_[index] = std::move(messages);
  finished_[index] = true;
  for (; next_to_show_ < finished_.size() && finished_[next_to_show_]; ++next_to_show_) {
    for (const FileMessage &message : waiting_[next_to_show_])
      if (Shown(message.level)) Say(message.text);
    waiting_[next_to_show_] = {};
  }
}

void Reporter::Tick() {
  std::lock_guard<std::mutex> hold(lock_);
  const auto now = std::chrono::steady_clock::now();
  // The time is compared under the lock, so when several workers tick together, only the first one
  // past the interval draws.
  if (!progress_ || now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  Draw();
}

// A later Tick could draw the line again, so this belongs after the last one.
void Reporter::Finish() {
  std::lock_guard<std::mutex> hold(lock_);
  Clear();
}

void Reporter::Say(const std::string &line) {
  // Remembered before Clear resets it. The message then takes the place of the progress line,
  // which is drawn again below it; if no line stood, none is started here.
  const bool redraw = line_shown_;
  Clear();
  PutError(std::string(program_) + ": " + line + "\n");
  if (redraw) Draw();
}

void Reporter::Draw() {
  if (!progress_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string text = std::string(kClearLine) + program_ + ": " + std::to_string(done_files_) + "/" +
                     std::to_string(total_files_) + " files, " + HumanBytes(done_bytes_) + " of " +
                     HumanBytes(total_bytes_);
  // Early on the rate would mean little, and without any bytes it would be 0 and the time left a
  // division by zero. With 30 of 90 MiB done in 10 s, the line says "3.0 MiB/s, 0:20 left".
  if (seconds > 0.5 && done_bytes_ > 0) {
    const double rate = done_bytes_ / seconds;
    text += ", " + HumanBytes(static_cast<uint64_t>(rate)) + "/s";
    // More bytes may be done than were announced; the unsigned difference would then wrap, so 0 is
    // used.
    const uint64_t left = total_bytes_ > done_bytes_ ? total_bytes_ - done_bytes_ : 0;
    text += ", " + Clock(left / rate) + " left";
  }
  // One column is left free: a line that fills the last column leaves some
  // terminals' cursor on the next line.
  const size_t room = std::strlen(kClearLine) + TerminalWidth() - 1;
  // The four bytes of kClearLine take up no column: at a width of 80 the room is 83 bytes, 79 of
  // them visible.
  if (text.size() > room) text.resize(room);
  PutError(text);
  line_shown_ = true;
  g_progress_line_shown = true;
}

void Reporter::Clear() {
  if (!line_shown_) return;
  PutError(kClearLine);
  line_shown_ = false;
  g_progress_line_shown = false;
}

std::string SummaryLine(const BatchCounts &c, const BatchWords &words) {
  char time[32];
  // Formatted separately because std::to_string would print six decimals.
  std::snprintf(time, sizeof time, "%.2f", c.seconds);
  return std::to_string(c.done) + " " + words.done + ", " + std::to_string(c.warned) + " " + words.warned + ", " +
         std::to_string(c.skipped) + " skipped, " + std::to_string(c.failed) + " failed (" + std::to_string(c.files) +
         " files; " + HumanBytes(c.bytes_in) + " " + words.bytes_in + ", " + HumanBytes(c.bytes_out) + " " +
         words.bytes_out + "; " + time + " s)";
}

}  // namespace unkwz
