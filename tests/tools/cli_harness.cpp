// SPDX-License-Identifier: Zlib
#include "tools/cli_harness.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "core/heap.h"
#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "support/decode_helpers.h"
#include "support/literal_pack.h"

namespace unkwz {
namespace {
// Paths are UTF-8 in the tests as in the programs.
std::filesystem::path FsPath(const std::string &utf8) { return std::u8string(utf8.begin(), utf8.end()); }

// The reverse of FsPath. The bytes are copied one by one because a u8string holds char8_t and does
// not convert to std::string by itself.
std::string Utf8Of(const std::filesystem::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
}  // namespace

// Windows hands a program one string, which its C runtime splits into arguments again. This joins
// them so that the split gives back the same list. An empty argument becomes "" in quotes, or it
// would vanish.
std::string WindowsCommandLine(const std::vector<std::string> &args) {
  std::string line;
  for (const std::string &arg : args) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    // Backslashes are held back until the next character shows what they mean. Before an ordinary
    // character they are written as they are. For a\"b the one held backslash meets a quote, so 1
    // * 2 + 1 = 3 backslashes and then the quote are written.
    size_t backslashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes count double before a quote, the quote itself is escaped.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');  // before the closing quote
    line += '"';
  }
  return line;
}

#ifdef _WIN32
namespace {
std::wstring Wide(const std::string &utf8) { return FsPath(utf8).wstring(); }

// The programs' paths are the build's, Unix paths, which wine serves as
// drive Z:.
std::string WindowsPathOf(const std::string &path) { return !path.empty() && path[0] == '/' ? "Z:" + path : path; }

// Returns once the writing end is closed everywhere, which makes ReadFile fail. That is why the
// constructor closes its own copies of the child's ends.
void ReadAll(HANDLE pipe, std::string *sink) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}
}  // namespace

CliProcess::CliProcess(const std::vector<std::string> &args, const std::string &cwd, int closed_stdout,
                       const char *program_path) {
  const std::string program = program_path != nullptr ? program_path : UNKWZ_CLI_PATH;
  // Pipe handles made with this can be inherited, which the child needs for its three ends. The
  // test's ends lose the flag again below: a child that held the writing end of its own standard
  // input would wait for an end that never comes.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE child_in, child_out, child_err, in, out, err;
  if (!CreatePipe(&child_in, &in, &inherit, 0) || !CreatePipe(&out, &child_out, &inherit, 0) ||
      !CreatePipe(&err, &child_err, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe: " << GetLastError();
    return;
  }
  if (closed_stdout == kClosedStdout) {
    // The reading end goes before the program starts: it finds no reader.
    CloseHandle(out);
    out = nullptr;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err, HANDLE_FLAG_INHERIT, 0);
  std::vector<std::string> words = {WindowsPathOf(program)};
  words.insert(words.end(), args.begin(), args.end());
  // CreateProcessW may write into the command line it is given, so this string must not be const.
  // The program's name is its first word, as argv[0].
  std::wstring line = Wide(WindowsCommandLine(words));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = child_err;
  PROCESS_INFORMATION started{};
  const std::wstring application = Wide(WindowsPathOf(program));
  const std::wstring folder = Wide(cwd);
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.c_str(), &startup, &started)) {
    ADD_FAILURE() << "CreateProcessW " << program << ": " << GetLastError();
    for (HANDLE h : {child_in, child_out, child_err, in, out, err}) CloseHandle(h);
    return;
  }
  CloseHandle(started.hThread);
  // The child has its own copies now. If the test kept these, the output pipes would still have a
  // writer after the child's exit, and reading them would not end.
  for (HANDLE h : {child_in, child_out, child_err}) CloseHandle(h);
  process_ = started.hProcess;
  pid_ = static_cast<pid_t>(started.dwProcessId);
  in_ = in;
  out_ = out;
  err_ = err;
}

// Collects a child that the test did not finish itself, so no process or handle is left over. This
// waits until the child exits. Finish clears process_, so after an explicit call there is nothing
// to do here.
CliProcess::~CliProcess() {
  if (process_ != nullptr) Finish();
}

// The run's out stays empty, since the reading end was closed before the start and Finish skips
// it.
CliRun RunUnkwzIntoAClosedPipe(const std::vector<std::string> &args, const std::string &cwd) {
  CliProcess process(args, cwd, CliProcess::kClosedStdout);
  return process.Finish();
}

namespace {
// TRUE means the event has been dealt with, so the default handler, which would end the test
// program, is not reached.
BOOL WINAPI IgnoreConsoleEvent(DWORD) { return TRUE; }
}  // namespace

bool CliProcess::SendConsoleEvent(unsigned long event) {
  // Process group 0: all on the console, the test too, which ignores it.
  // (Wine delivers no event to a group of its own, which would spare it.)
  static const bool ignoring = SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE) != 0;
  // The handler is installed once, on the first call. If that failed, no event is sent, because it
  // would end the test as well.
  return ignoring && GenerateConsoleCtrlEvent(event, 0) != 0;
}

CliRun CliProcess::Finish(const std::string &input) {
  CliRun run;
  if (process_ == nullptr) return run;
  // Feeds and drains at once: a child that writes a lot before it has read
  // everything must not stall on a full pipe.
  std::thread feeder([this, &input] {
    // Input goes out in pieces of at most 64 KiB. A failed write, as when the child has stopped
    // reading, ends the loop; closing the handle then tells the child that its input is over.
    DWORD written = 0;
    size_t done = 0;
    while (done < input.size() &&
           WriteFile(in_, input.data() + done, static_cast<DWORD>(std::min<size_t>(input.size() - done, 1 << 16)),
                     &written, nullptr))
      done += written;
    CloseHandle(in_);
  });
  // Three threads serve the three pipes: the feeder, this one for standard error, and the current
  // thread for standard output. Each fills its own string, and both are joined before run is
  // returned.
  std::thread errors(ReadAll, err_, &run.err);
  if (out_ != nullptr) ReadAll(out_, &run.out);
  errors.join();
  feeder.join();
  if (out_ != nullptr) CloseHandle(out_);
  CloseHandle(err_);
  // The exit code is only final once the process has ended; before that the next call would report
  // it as still active.
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  process_ = nullptr;
  pid_ = -1;
  run.exit_code = static_cast<int>(code);
  return run;
}
#else
CliProcess::CliProcess(const std::vector<std::string> &args, const std::string &cwd, int stderr_fd,
                       const char *program_path) {
  const std::string program = program_path != nullptr ? program_path : UNKWZ_CLI_PATH;
  int in[2], out[2], err[2];
  // O_CLOEXEC makes the original descriptors vanish at exec, while the copies that dup2 makes stay
  // open. Without it the child would keep the writing end of its own standard input and would not
  // see it end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
#ifdef UNKWZ_CLI_LAUNCHER
  // A cross build starts the program through the emulator that runs the tests.
  std::vector<std::string> argv_strings = {UNKWZ_CLI_LAUNCHER, program};
#else
  std::vector<std::string> argv_strings = {program};
#endif
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // The pointers lead into argv_strings, which must not change from here on. The list is built
  // before the fork because the child may not allocate memory.
  std::vector<char *> argv;
  for (std::string &arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // A caller's own descriptor may replace the pipe for standard error. Then nothing writes to
    // the pipe, and Finish finds it at its end with run.err empty.
    dup2(stderr_fd >= 0 ? stderr_fd : err[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only if execv failed. Like a shell, the child reports 127 for a program that did not
    // start, and 126 above for a folder it could not enter.
    _exit(127);
  }
  // The test must give up the child's ends: while it held a writing end itself, reading the output
  // would not come to an end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

// Waits for a child that was not finished explicitly, so that no zombie process stays. Finish sets
// pid_ to -1, and a failed fork leaves -1 too, so neither is waited for.
CliProcess::~CliProcess() {
  if (pid_ > 0) Finish();
}

CliRun CliProcess::Finish(const std::string &input) {
  CliRun run;
  if (pid_ <= 0) return run;
  size_t written = 0;
  if (input.empty() && in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  // Feeds and drains at once: a child that writes a lot before it has read
  // everything must not stall on a full pipe.
  while (out_ >= 0 || err_ >= 0) {
    // Built anew in each round, so a descriptor that has been closed is simply no longer listed.
    // The loop runs until both outputs have ended, whether or not the input has been used up.
    pollfd fds[3];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      // A hang-up or an error also sets revents, not only data. The read below then returns 0 or
      // less, which closes that descriptor.
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_) {
        const ssize_t w = write(in_, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Closing the pipe is what tells the child that its input is complete. After a failed
        // write the rest of the input is dropped.
        if (w < 0 || written == input.size()) {
          close(in_);
          in_ = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t r = read(fds[k].fd, buffer, sizeof buffer);
      std::string &sink = fds[k].fd == out_ ? run.out : run.err;
      if (r > 0) {
        sink.append(buffer, static_cast<size_t>(r));
      } else {
        close(fds[k].fd);
        (fds[k].fd == out_ ? out_ : err_) = -1;
      }
    }
  }
  // Still open if the child closed its outputs before it had read all its input.
  if (in_ >= 0) close(in_);
  in_ = -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child either exits or is killed by a signal, so only one of the two fields is set and the
  // other keeps its default.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

#endif

CliRun RunUnkwz(const std::vector<std::string> &args, const std::string &cwd, const std::string &input) {
  CliProcess process(args, cwd);
  return process.Finish(input);
}

// The -1 is no descriptor, so standard error goes to the pipe as usual; the argument is only there
// to reach the program's path after it.
CliRun RunPacker(const std::vector<std::string> &args, const std::string &cwd, const std::string &input) {
  CliProcess process(args, cwd, -1, KWZPACK_CLI_PATH);
  return process.Finish(input);
}

#ifndef _WIN32
// Polls the child's status in /proc, a Linux interface, until SIGINT and SIGTERM are both in its
// mask of blocked signals. A test must wait for this before it sends one of them. It gives up
// after 3000 rounds of 10 ms, about 30 seconds.
bool WaitUntilSignalsAreHandled(pid_t pid) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) != 0) continue;
      // The mask follows the seven characters of "SigBlk:" in hexadecimal, with signal N at bit N
      // - 1. SIGINT is 2 and SIGTERM 15, so a mask of 4002 has both.
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      if ((mask & (1ull << (SIGINT - 1))) && (mask & (1ull << (SIGTERM - 1)))) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
#endif

ScratchDir::ScratchDir() {
  std::error_code error;
#ifdef _WIN32
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
#else
  const char *tmpdir = getenv("TMPDIR");
  const std::filesystem::path base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
#endif
  std::random_device seed;
  std::mt19937_64 random(seed());
  // create_directory returns false for a folder that exists already, so a name taken by another
  // test running at the same time is not shared but drawn again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("unkwz-cli-" + std::to_string(random() % 1000000000));
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = Utf8Of(candidate);
      return;
    }
  }
  ADD_FAILURE() << "cannot make a scratch folder in " << Utf8Of(base);
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  // The path is empty if no folder could be made, and then there is nothing to remove. Errors are
  // ignored, as a leftover folder does not make a test fail.
  if (!path_.empty()) std::filesystem::remove_all(FsPath(path_), error);
}

// A file that is missing or cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream file(FsPath(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream file(FsPath(path), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE leaves only this function, which must return void for it. The calling test is
  // marked as failed but goes on.
  ASSERT_TRUE(file.good()) << path;
}

// symlink_status does not follow links, so a link whose target is gone still counts as existing.
// Another error, such as a folder that may not be entered, gives false.
bool Exists(const std::string &path) {
  std::error_code error;
  return std::filesystem::symlink_status(FsPath(path), error).type() != std::filesystem::file_type::not_found &&
         !error;
}

// Lists a subfolder by its name without entering it. The order of a directory is unspecified,
// hence the sort. A folder that cannot be opened gives an empty list.
std::vector<std::string> ListDir(const std::string &path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(FsPath(path), error))
    names.push_back(Utf8Of(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

bool ResizeFile(const std::string &path, uint64_t size) {
  std::error_code error;
  std::filesystem::resize_file(FsPath(path), size, error);
  return !error;
}

#ifdef _WIN32
// Lets the tests call mkdir as on Unix; the mode is ignored. As there, a folder that exists
// already gives -1.
int mkdir(const char *path, int) {
  std::error_code error;
  return std::filesystem::create_directory(FsPath(path), error) ? 0 : -1;
}
#endif

std::string AsString(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Variant 0 is the plain demo song. Other variants change the song's name and its codecs, for
// tests that need files with different content. The song is freed on return, after PackSong has
// read it.
std::vector<uint8_t> DemoKwz(ModuleFormat format, int variant) {
  std::unique_ptr<Song, void (*)(Song *)> song(MakeDemoSong(format), FreeSong);
  PackOptions options = DemoPackOptions(format);
  if (variant != 0) {
    // The song owns its name, so the old text is freed before the pointer is replaced.
    HeapFree(song->name);
    song->name = CopyText(("variant " + std::to_string(variant)).c_str());
    // Lossless codecs only: quick to pack, and every variant differs in its stored bytes.
    static const SampleCodec kCodecs[] = {SampleCodec::kRaw, SampleCodec::kDelta, SampleCodec::kPredict};
    // The variant shifts the choice by one sample: variant 1 gives the first three samples kDelta,
    // kPredict and kRaw. Variants 1 and 4 pick the same codecs and differ by the name alone.
    for (size_t s = 0; s < options.codecs.size(); ++s) options.codecs[s] = kCodecs[(s + variant) % 3];
  }
  return PackSong(*song, options);
}

// Writes the same bytes as s0.kwz, s1.kwz and so on. The names are appended to args without the
// folder, so options already there stay in front and the program has to run inside that folder.
void WriteKwzBatch(const std::string &folder, const std::vector<uint8_t> &kwz, int count,
                   std::vector<std::string> &args) {
  for (int i = 0; i < count; ++i) {
    const std::string name = "s" + std::to_string(i) + ".kwz";
    WriteBytes(folder + "/" + name, kwz);
    args.push_back(name);
  }
}

std::vector<uint8_t> LibraryModule(const std::vector<uint8_t> &kwz, uint32_t flags) {
  const DecodeOutcome outcome = DecodeWithLibrary(kwz, flags);
  // EXPECT and not ASSERT, because the function returns a value. After a failure the caller still
  // gets whatever module the decode left.
  EXPECT_EQ(outcome.result, 0) << "the library does not decode the test input";
  return outcome.module;
}

}  // namespace unkwz
