// SPDX-License-Identifier: Zlib
// Running the real unkwz program in a scratch folder, and the files the
// command-line tests feed it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "writers/writers.h"

#include "support/literal_pack.h"

namespace unkwz {
struct CliRun {
  int exit_code = -1;  // -1 when it ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// A started unkwz: its pipes are read when it is finished.
class CliProcess {
 public:
  // `stderr_fd`: give the child this descriptor as standard error (a
  // terminal, say) instead of a pipe; -1 for a pipe. On Windows it is
  // always a pipe, and kClosedStdout gives it a standard output without
  // a reader.
  // `program`: the path of the program to start (none: unkwz).
  CliProcess(const std::vector<std::string> &args, const std::string &cwd, int stderr_fd = -1,
             const char *program = nullptr);
  ~CliProcess();
  CliProcess(const CliProcess &) = delete;
  CliProcess &operator=(const CliProcess &) = delete;

  pid_t pid() const { return pid_; }
#ifdef _WIN32
  static constexpr int kClosedStdout = -2;
  // Ctrl-C or Ctrl-Break as the console sends it: to every program on the
  // console, which the test then ignores itself.
  static bool SendConsoleEvent(unsigned long event);
#endif
  // Writes `input` to its standard input, closes it, reads its output until
  // it ends and collects its status.
  CliRun Finish(const std::string &input = "");

 private:
  pid_t pid_ = -1;
#ifdef _WIN32
  void *process_ = nullptr;                              // the child's HANDLE
  void *in_ = nullptr, *out_ = nullptr, *err_ = nullptr;  // pipe HANDLEs
#else
  int in_ = -1, out_ = -1, err_ = -1;
#endif
};

// The arguments as a Windows command line, quoted as the C runtime and
// CommandLineToArgvW take it apart again: spaces and tabs inside quotes,
// a quote as \", backslashes doubled only before a quote.
std::string WindowsCommandLine(const std::vector<std::string> &args);

// Runs unkwz with `args` in `cwd`, feeding `input` on standard input.
CliRun RunUnkwz(const std::vector<std::string> &args, const std::string &cwd, const std::string &input = "");
// The same for kwzpack.
CliRun RunPacker(const std::vector<std::string> &args, const std::string &cwd, const std::string &input = "");

#ifndef _WIN32
// Waits until the program has set up its interrupt handling: from then on
// SIGINT and SIGTERM are blocked in its main thread (bit n-1 of SigBlk).
bool WaitUntilSignalsAreHandled(pid_t pid);
#endif

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
bool Exists(const std::string &path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string &path);

std::string AsString(const std::vector<uint8_t> &bytes);
// Gives the file `size` bytes (sparse where the file system can).
bool ResizeFile(const std::string &path, uint64_t size);

#ifdef _WIN32
// Runs unkwz with a standard output whose reader is gone, as `| more` that
// has ended leaves it; standard error is collected.
CliRun RunUnkwzIntoAClosedPipe(const std::vector<std::string> &args, const std::string &cwd);

// mkdir as the tests call it; Windows has no mode for it, and the path is UTF-8.
int mkdir(const char *path, int mode);
#endif

// The demonstration tune of a format, packed; `variant` changes its name and
// the codecs of its samples so that files differ.
std::vector<uint8_t> DemoKwz(ModuleFormat format, int variant = 0);


// A batch long enough to be interrupted in the middle: `count` copies of
// `kwz` written into `folder` as s0.kwz, s1.kwz, ..., their names appended
// to `args`.
void WriteKwzBatch(const std::string &folder, const std::vector<uint8_t> &kwz, int count,
                   std::vector<std::string> &args);

// The module the library's own public decode makes of `kwz`.
std::vector<uint8_t> LibraryModule(const std::vector<uint8_t> &kwz, uint32_t flags = 0);

}  // namespace unkwz
