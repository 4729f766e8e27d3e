// SPDX-License-Identifier: Zlib
#include "tools/cli_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "core/heap.h"
#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "support/decode_helpers.h"
#include "support/literal_pack.h"

namespace unkwz {
namespace {
void RemoveTree(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    for (const std::string &name : ListDir(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
}  // namespace

CliProcess::CliProcess(const std::vector<std::string> &args, const std::string &cwd, int stderr_fd,
                       const char *program) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
#ifdef UNKWZ_CLI_LAUNCHER
  // A cross build starts the program through the emulator that runs the tests.
  std::vector<std::string> argv_strings = {UNKWZ_CLI_LAUNCHER, program ? program : UNKWZ_CLI_PATH};
#else
  std::vector<std::string> argv_strings = {program ? program : UNKWZ_CLI_PATH};
#endif
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(stderr_fd >= 0 ? stderr_fd : err[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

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
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_) {
        const ssize_t w = write(in_, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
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
  if (in_ >= 0) close(in_);
  in_ = -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

CliRun RunUnkwz(const std::vector<std::string> &args, const std::string &cwd, const std::string &input) {
  CliProcess process(args, cwd);
  return process.Finish(input);
}

bool WaitUntilSignalsAreHandled(pid_t pid) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) != 0) continue;
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      if ((mask & (1ull << (SIGINT - 1))) && (mask & (1ull << (SIGTERM - 1)))) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

CliRun RunPacker(const std::vector<std::string> &args, const std::string &cwd, const std::string &input) {
  CliProcess process(args, cwd, -1, KWZPACK_CLI_PATH);
  return process.Finish(input);
}

ScratchDir::ScratchDir() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/unkwz-cli-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  path_ = pattern;
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

bool Exists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListDir(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string AsString(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> DemoKwz(ModuleFormat format, int variant) {
  std::unique_ptr<Song, void (*)(Song *)> song(MakeDemoSong(format), FreeSong);
  PackOptions options = DemoPackOptions(format);
  if (variant != 0) {
    HeapFree(song->name);
    song->name = CopyText(("variant " + std::to_string(variant)).c_str());
    // Lossless codecs only: quick to pack, and every variant differs in its stored bytes.
    static const SampleCodec kCodecs[] = {SampleCodec::kRaw, SampleCodec::kDelta, SampleCodec::kPredict};
    for (size_t s = 0; s < options.codecs.size(); ++s) options.codecs[s] = kCodecs[(s + variant) % 3];
  }
  return PackSong(*song, options);
}

std::vector<uint8_t> LibraryModule(const std::vector<uint8_t> &kwz, uint32_t flags) {
  const DecodeOutcome outcome = DecodeWithLibrary(kwz, flags);
  EXPECT_EQ(outcome.result, 0) << "the library does not decode the test input";
  return outcome.module;
}

}  // namespace unkwz
