// SPDX-License-Identifier: Zlib
// Where the unkwz program puts its modules and what it never does to files
// that are there: devices and pipes are written into, earlier outputs are no
// inputs, -n skips, --rm removes only after a safe write, -d is made, a
// closed pipe ends the program quietly, and a module takes its input's mode
// and time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "tools/cli_harness.h"

namespace unkwz {
namespace {
#ifndef _WIN32
mode_t TypeOf(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}
#endif

TEST(CliOutput, ADeviceIsWrittenIntoAndNeverReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "/dev/null; on Windows NUL is tested in cli_windows_test.cpp";
#else
  ScratchDir dir;
  WriteBytes(dir / "song.kwz", DemoKwz(ModuleFormat::kMod));
  // /dev/null needs no -f: it is not a file that a module would replace.
  const CliRun plain = RunUnkwz({"-o", "/dev/null", "song.kwz"}, dir.path());
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(TypeOf("/dev/null"), static_cast<mode_t>(S_IFCHR));

  // A device node of our own, as the issue tried it: with -f it stays a
  // device (the bytes go to /dev/null's driver) and no file takes its place.
  if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const CliRun forced = RunUnkwz({"-f", "-o", "null", "song.kwz"}, dir.path());
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(TypeOf(dir / "null"), static_cast<mode_t>(S_IFCHR));
  }
  EXPECT_EQ(ListDir(dir.path()).size(), Exists(dir / "null") ? 2u : 1u) << "no temporary file is left";
#endif
}

TEST(CliOutput, AFifoGetsTheModuleAndStaysAFifo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs among its files";
#else
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kIt);
  WriteBytes(dir / "song.kwz", kwz);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = open((dir / "pipe").c_str(), O_RDONLY);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    close(fd);
  });
  const CliRun run = RunUnkwz({"-o", "pipe", "song.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  reader.join();
  EXPECT_EQ(received, AsString(LibraryModule(kwz)));
  EXPECT_EQ(TypeOf(dir / "pipe"), static_cast<mode_t>(S_IFIFO));
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"pipe", "song.kwz"}));
#endif
}

TEST(CliOutput, DevStdoutAsAPipeIsWrittenInto) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/stdout";
#else
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kXm);
  WriteBytes(dir / "song.kwz", kwz);
  // The harness gives the program a pipe as standard output.
  const CliRun run = RunUnkwz({"-o", "/dev/stdout", "song.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, AsString(LibraryModule(kwz)));
#endif
}

TEST(CliOutput, ASecondForcedRunOverAFolderReplacesItsOwnOutputs) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "tree").c_str(), 0755), 0);
  WriteBytes(dir / "tree/a.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "tree/b.kwz", DemoKwz(ModuleFormat::kIt));
  ASSERT_EQ(RunUnkwz({"-r", "tree"}, dir.path()).exit_code, 0);
  // The first run's modules are walked past as non-KWZ files: they are no
  // inputs of the second run, so -f may replace them.
  const CliRun again = RunUnkwz({"-f", "-r", "tree"}, dir.path());
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err.find("is an input"), std::string::npos) << again.err;
  EXPECT_EQ(ReadBytes(dir / "tree/a.mod"), LibraryModule(DemoKwz(ModuleFormat::kMod)));
  EXPECT_EQ(ListDir(dir / "tree"), (std::vector<std::string>{"a.kwz", "a.mod", "b.it", "b.kwz"}));
}

TEST(CliOutput, SkipExistingBringsACollectionUpToDate) {
  ScratchDir dir;
  WriteBytes(dir / "old.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "old.mod", {'m', 'i', 'n', 'e'});
  WriteBytes(dir / "new.kwz", DemoKwz(ModuleFormat::kIt));
  const CliRun run = RunUnkwz({"-n", "-v", "old.kwz", "new.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "old.mod"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(ReadBytes(dir / "new.it"), LibraryModule(DemoKwz(ModuleFormat::kIt)));
  EXPECT_NE(run.err.find("unkwz: old.kwz: old.mod exists already, skipped\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("1 converted, 0 with warnings, 1 skipped, 0 failed"), std::string::npos) << run.err;
  // Without -v a skip is only counted.
  const CliRun quiet = RunUnkwz({"-n", "old.kwz", "new.kwz"}, dir.path());
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err.rfind("unkwz: 0 converted, 0 with warnings, 2 skipped, 0 failed (", 0), 0u) << quiet.err;
  // Without -n or -f the same file is a failure.
  EXPECT_EQ(RunUnkwz({"old.kwz"}, dir.path()).exit_code, 1);
}

TEST(CliOutput, RemoveTakesTheInputOnlyAfterTheModuleIsWritten) {
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kS3m);
  WriteBytes(dir / "a.kwz", kwz);
  WriteBytes(dir / "b.kwz", kwz);
  WriteBytes(dir / "b.s3m", {1});
  const CliRun run = RunUnkwz({"--rm", "-k", "a.kwz", "b.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  // a was written and removed; b's module could not be written, so b stays.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a.s3m", "b.kwz", "b.s3m"}));
  EXPECT_EQ(ReadBytes(dir / "a.s3m"), LibraryModule(kwz));
}

TEST(CliOutput, TheModuleTakesTheInputsPermissionsAndTime) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits and utimensat; on Windows the read-only attribute and the times are tested in cli_windows_test.cpp";
#else
  ScratchDir dir;
  WriteBytes(dir / "private.kwz", DemoKwz(ModuleFormat::kMod));
  ASSERT_EQ(chmod((dir / "private.kwz").c_str(), 0600), 0);
  const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "private.kwz").c_str(), times, 0), 0);
  const CliRun run = RunUnkwz({"private.kwz"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  struct stat info;
  ASSERT_EQ(stat((dir / "private.mod").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(info.st_mtim.tv_nsec, 500);
#endif
}

TEST(CliOutput, AMissingOutputFolderIsMadeAndAFileInItsPlaceStopsTheRun) {
  ScratchDir dir;
  WriteBytes(dir / "a.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "b.kwz", DemoKwz(ModuleFormat::kIt));
  const CliRun made = RunUnkwz({"-d", "out/deeper", "a.kwz", "b.kwz"}, dir.path());
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(ListDir(dir / "out/deeper"), (std::vector<std::string>{"a.mod", "b.it"}));

  WriteBytes(dir / "plain", {1});
  const CliRun refused = RunUnkwz({"-d", "plain", "a.kwz", "b.kwz"}, dir.path());
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "unkwz: plain: exists and is not a directory\n");
}

TEST(CliOutput, TheTreeBelowANamedFolderIsKeptUnlessFlat) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "music").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "music/x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "music/y").c_str(), 0755), 0);
  WriteBytes(dir / "music/top.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "music/x/song.kwz", DemoKwz(ModuleFormat::kIt));
  WriteBytes(dir / "music/y/song.kwz", DemoKwz(ModuleFormat::kIt, 1));
  const CliRun kept = RunUnkwz({"-r", "-d", "out", "music"}, dir.path());
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(ReadBytes(dir / "out/top.mod"), LibraryModule(DemoKwz(ModuleFormat::kMod)));
  EXPECT_EQ(ReadBytes(dir / "out/x/song.it"), LibraryModule(DemoKwz(ModuleFormat::kIt)));
  EXPECT_EQ(ReadBytes(dir / "out/y/song.it"), LibraryModule(DemoKwz(ModuleFormat::kIt, 1)));

  // Flat: the two song.kwz meet in one folder; the later one is refused.
  const CliRun flat = RunUnkwz({"-r", "--flat", "-d", "flat", "music"}, dir.path());
  EXPECT_EQ(flat.exit_code, 1);
  EXPECT_NE(flat.err.find("music/y/song.kwz: its output would have the same name as that of music/x/song.kwz"),
            std::string::npos)
      << flat.err;
  EXPECT_EQ(ListDir(dir / "flat"), (std::vector<std::string>{"song.it", "top.mod"}));
}

TEST(CliOutput, AFolderWithoutKwzFilesIsSaidToBeSo) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "empty").c_str(), 0755), 0);
  WriteBytes(dir / "empty/readme.txt", {'h', 'i'});
  const CliRun run = RunUnkwz({"-r", "empty"}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "unkwz: empty: no KWZ file found in this folder or below\n");
}

TEST(CliOutput, EvenSigkillLeavesNoPartialModule) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file without a name (O_TMPFILE): a process ended by TerminateProcess cannot remove its temporary file";
#else
  ScratchDir dir;
  // A 32 MiB module, so that some kills land while it is being written.
  WriteBytes(dir / "big.kwz", OneSampleKwz(16u << 20, 0x2001, 1, {0}));
  // The decode comes first and the write last: kills are spread over the
  // second half of a whole run's time.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunUnkwz({"big.kwz"}, dir.path()).exit_code, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  size_t complete = 0;
  for (int step = 0; step < 16; ++step) {
    unlink((dir / "big.it").c_str());
    CliProcess process({"big.kwz"}, dir.path());
    std::this_thread::sleep_for(whole / 2 + whole * step / 30);
    kill(process.pid(), SIGKILL);
    process.Finish();
    const std::vector<std::string> names = ListDir(dir.path());
    if (names.size() == 2) {
      ASSERT_EQ(names, (std::vector<std::string>{"big.it", "big.kwz"}));
      struct stat info;
      ASSERT_EQ(stat((dir / "big.it").c_str(), &info), 0);
      EXPECT_GT(info.st_size, 32 << 20) << "a partial module under its name";
      ++complete;
    } else {
      ASSERT_EQ(names, (std::vector<std::string>{"big.kwz"})) << "a temporary file was left at step " << step;
    }
  }
  RecordProperty("complete", static_cast<int>(complete));
#endif
}

TEST(CliOutput, AClosedPipeEndsTheProgramQuietly) {
#ifdef _WIN32
  GTEST_SKIP() << "fork and SIGPIPE; Windows has neither";
#else
  ScratchDir dir;
  WriteBytes(dir / "a.kwz", DemoKwz(ModuleFormat::kIt));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);  // as `| head -c 0` does
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
#ifdef UNKWZ_CLI_LAUNCHER
    const char *argv[] = {UNKWZ_CLI_LAUNCHER, UNKWZ_CLI_PATH, "-c", "a.kwz", nullptr};
#else
    const char *argv[] = {UNKWZ_CLI_PATH, "-c", "a.kwz", nullptr};
#endif
    execv(argv[0], const_cast<char *const *>(argv));
    _exit(127);
  }
  close(pipe_fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
  EXPECT_EQ(AsString(ReadBytes(dir / "err")), "");
#endif
}
}  // namespace

}  // namespace unkwz
