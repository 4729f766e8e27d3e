// SPDX-License-Identifier: Zlib
// The unkwz program over many files: failures in the middle of a batch, the
// summary, folder walks, threads, the progress line and interruptions.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <unistd.h>
#endif
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "tools/cli_harness.h"
#include "unkwz.h"

namespace unkwz {
namespace {
// Runs the unkwz program on files written to a scratch folder and checks its exit code, its
// messages and the files it leaves. Expected modules come from LibraryModule on the same KWZ
// bytes, so the program is measured against the library and not against stored results. Messages
// are matched around the elapsed time, which changes from run to run. The terminal tests hand the
// program one end of a pseudo-terminal and read the other after it has ended; the signal tests
// wait until its handlers are in place before they send anything.
constexpr ModuleFormat kFormats[] = {ModuleFormat::kMod, ModuleFormat::kIt, ModuleFormat::kXm, ModuleFormat::kS3m,
                                     ModuleFormat::kMtm};
// Goes index by index with kFormats. ManyThreadsWriteWhatOneThreadWrites picks from both with i %
// 5, so a new format needs an entry in each table and a new divisor there.
const char *const kExtensions[] = {"mod", "it", "xm", "s3m", "mtm"};

// Puts two different kinds of failure between two good files: the last file must still be
// converted, and the exit code must still tell of the failures.
TEST(CliBatch, AFailureInTheMiddleStopsNothing) {
  ScratchDir dir;
  const std::vector<uint8_t> first = DemoKwz(ModuleFormat::kMod);
  const std::vector<uint8_t> last = DemoKwz(ModuleFormat::kIt);
  std::vector<uint8_t> damaged = DemoKwz(ModuleFormat::kMod);
  damaged.resize(20);  // the song data is cut: the library gives 3
  // Makes sure the library really gives a module here, so that the comparison further down is not
  // one of two empty results.
  ASSERT_EQ(LibraryModule(first).empty(), false);
  WriteBytes(dir / "first.kwz", first);
  WriteBytes(dir / "damaged.kwz", damaged);
  WriteBytes(dir / "text.kwz", {'n', 'o', 't', ' ', 'k', 'w', 'z'});
  WriteBytes(dir / "last.kwz", last);

  const CliRun run = RunUnkwz({"first.kwz", "damaged.kwz", "text.kwz", "last.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ReadBytes(dir / "first.mod"), LibraryModule(first));
  EXPECT_EQ(ReadBytes(dir / "last.it"), LibraryModule(last));
  // The full listing shows that neither failed input left an output or a partial file behind.
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"damaged.kwz", "first.kwz", "first.mod", "last.it", "last.kwz", "text.kwz"}));
  // Each failure is said when it happens and again in the summary, in input order.
  const std::string damage = "damaged.kwz: damaged data: the song data does not unpack or is cut short";
  const std::string foreign = "text.kwz: not a KWZ file";
  EXPECT_NE(run.err.find("unkwz: " + damage + "\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("unkwz: " + foreign + "\n"), std::string::npos) << run.err;
  // The text stops just before the elapsed time, which cannot be predicted.
  EXPECT_NE(run.err.find("unkwz: 2 converted, 0 with warnings, 0 skipped, 2 failed (4 files; "), std::string::npos)
      << run.err;
  // Begins with the end of the summary line, so the match proves that the list of failures follows
  // the summary directly and is the last thing written.
  const std::string failures = " s):\n  " + damage + "\n  " + foreign + "\n";
  // Without this check a shorter output would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(run.err.size(), failures.size());
  EXPECT_EQ(run.err.substr(run.err.size() - failures.size()), failures) << run.err;
}

TEST(CliBatch, QuietSaysOnlyErrorsAndVerboseNamesEveryFile) {
  ScratchDir dir;
  WriteBytes(dir / "a.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "b.kwz", DemoKwz(ModuleFormat::kIt));
  WriteBytes(dir / "c.kwz", {'x'});

  // The folder is named without -r, which is a skip and not an error, so -q must keep silent about
  // it; only the file that is not KWZ is reported.
  const CliRun quiet = RunUnkwz({"-q", "a.kwz", "b.kwz", "c.kwz", "."}, dir.path());
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.err, "unkwz: c.kwz: not a KWZ file\n");

  const size_t it_size = LibraryModule(DemoKwz(ModuleFormat::kIt)).size();
  const size_t mod_size = LibraryModule(DemoKwz(ModuleFormat::kMod)).size();
  // The quiet run has already written a.mod and b.mod, hence -f. One job keeps the two lines in
  // input order.
  const CliRun verbose = RunUnkwz({"-v", "-f", "-j1", "a.kwz", "b.kwz"}, dir.path());
  EXPECT_EQ(verbose.exit_code, 0);
  const std::string expected = "unkwz: a.kwz -> a.mod (MOD, " + std::to_string(mod_size) +
                               " bytes)\nunkwz: b.kwz -> b.it (IT, " + std::to_string(it_size) +
                               " bytes)\nunkwz: 2 converted, 0 with warnings, 0 skipped, 0 failed (2 files; ";
  EXPECT_EQ(verbose.err.substr(0, expected.size()), expected);
  // The output has to end with the summary line itself, as there is no failure to list after it.
  EXPECT_EQ(verbose.err.substr(verbose.err.size() - 4), " s)\n") << verbose.err;
}

// Checks that a folder walk goes by content: a KWZ file without the extension is converted, and a
// file with the extension but other content is passed over.
TEST(CliBatch, RecursionFindsKwzFilesByTheirFirstBytes) {
  ScratchDir dir;
  // The folders are listed parent first, because mkdir makes only the last part of a path.
  for (const char *folder : {"tree", "tree/sub", "tree/sub/deeper"}) ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0);
  const std::vector<uint8_t> mod = DemoKwz(ModuleFormat::kMod);
  const std::vector<uint8_t> it = DemoKwz(ModuleFormat::kIt);
  WriteBytes(dir / "tree/a.kwz", mod);
  WriteBytes(dir / "tree/sub/no-extension", it);          // KWZ inside, any name
  WriteBytes(dir / "tree/sub/fake.kwz", {'R', 'I', 'F', 'F'});  // .kwz outside, not KWZ
  WriteBytes(dir / "tree/sub/deeper/b.KWZ", mod);
  WriteBytes(dir / "tree/readme.txt", {'h', 'i'});
#ifndef _WIN32  // wine makes no symbolic links
  // A link back up must not make the walk go round.
  ASSERT_EQ(symlink("..", (dir / "tree/sub/deeper/up").c_str()), 0);
#endif

  const CliRun run = RunUnkwz({"-r", "tree"}, dir.path());
  // Files skipped during a walk do not count as failures.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "tree/a.mod"), LibraryModule(mod));
  // With no .kwz ending to replace, the module's extension is added to the whole name.
  EXPECT_EQ(ReadBytes(dir / "tree/sub/no-extension.it"), LibraryModule(it));
  // The ending is recognised in capitals as well: b.KWZ gives b.mod, not b.KWZ.mod.
  EXPECT_EQ(ReadBytes(dir / "tree/sub/deeper/b.mod"), LibraryModule(mod));
  EXPECT_EQ(ListDir(dir / "tree/sub"), (std::vector<std::string>{"deeper", "fake.kwz", "no-extension", "no-extension.it"}));
  EXPECT_EQ(ListDir(dir / "tree"), (std::vector<std::string>{"a.kwz", "a.mod", "readme.txt", "sub"}));
  // Files met on the way that are not KWZ files are skipped without a word,
  // and so is the link to a folder, which is not followed.
#ifdef _WIN32  // without the link
  EXPECT_EQ(run.err.rfind("unkwz: 3 converted, 0 with warnings, 2 skipped, 0 failed (5 files; ", 0), 0u) << run.err;
#else
  // A search with rfind from position 0 can only match at the start, so this is a prefix test. The
  // 6 files are the 3 converted ones plus fake.kwz, readme.txt and the link.
  EXPECT_EQ(run.err.rfind("unkwz: 3 converted, 0 with warnings, 3 skipped, 0 failed (6 files; ", 0), 0u) << run.err;
  const CliRun verbose = RunUnkwz({"-r", "-n", "-v", "tree"}, dir.path());
  EXPECT_NE(verbose.err.find("unkwz: tree/sub/deeper/up: a symbolic link to a folder, not followed, skipped\n"),
            std::string::npos) << verbose.err;
#endif

  // Without -r the folder itself is skipped, and nothing inside is touched.
  const CliRun flat = RunUnkwz({"-f", "tree"}, dir.path());
  EXPECT_EQ(flat.exit_code, 0);
  // A folder named on the command line is mentioned even without -v, unlike the files skipped
  // during a walk.
  EXPECT_EQ(flat.err, "unkwz: tree: is a directory (use -r to convert the KWZ files inside), skipped\n");
}

TEST(CliBatch, SameOutputNameFromTwoInputsIsRefusedForTheLaterOne) {
  ScratchDir dir;
  for (const char *folder : {"a", "b", "out"}) ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0);
  // The two songs are made with different second arguments, so that the last check can tell whose
  // module was written.
  const std::vector<uint8_t> first = DemoKwz(ModuleFormat::kMod, 1);
  WriteBytes(dir / "a/x.kwz", first);
  WriteBytes(dir / "b/x.kwz", DemoKwz(ModuleFormat::kMod, 2));
  // With four jobs, either file could be finished first; the refusal must still fall on the later
  // one in input order. It must also hold under -f, which is no leave to overwrite an output of
  // the same run.
  const CliRun run = RunUnkwz({"-q", "-f", "-j4", "-d", "out", "a/x.kwz", "b/x.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "unkwz: b/x.kwz: its output would have the same name as that of a/x.kwz (out/x.it); convert it with -o\n");
  EXPECT_EQ(ReadBytes(dir / "out/x.mod"), LibraryModule(first));
}

// Outputs are compared by the names they can get, not by the stems: x.it.kwz
// and x.xm.kwz give x.it and x.xm, and mod.x.kwz (the Amiga habit) gives
// mod.x; only x.kwz, which may hold any format, meets x.it.kwz.
TEST(CliBatch, NamesThatDifferOnlyInTheirModuleExtensionDoNotClash) {
  ScratchDir dir;
  const std::vector<uint8_t> it = DemoKwz(ModuleFormat::kIt), xm = DemoKwz(ModuleFormat::kXm),
                             mod = DemoKwz(ModuleFormat::kMod);
  WriteBytes(dir / "x.it.kwz", it);
  WriteBytes(dir / "x.xm.kwz", xm);
  WriteBytes(dir / "mod.x.kwz", mod);
  // The folder out does not exist yet; the program has to make it.
  const CliRun run = RunUnkwz({"-q", "-j4", "-d", "out", "x.it.kwz", "x.xm.kwz", "mod.x.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ListDir(dir / "out"), (std::vector<std::string>{"mod.x", "x.it", "x.xm"}));
  EXPECT_EQ(ReadBytes(dir / "out/x.it"), LibraryModule(it));
  EXPECT_EQ(ReadBytes(dir / "out/x.xm"), LibraryModule(xm));
  EXPECT_EQ(ReadBytes(dir / "out/mod.x"), LibraryModule(mod));
  // This file holds an XM song, so its output would be x.xm and not meet x.it. It is refused all
  // the same, which shows that the clash is judged by the possible names and not by the content.
  WriteBytes(dir / "x.kwz", xm);
  const CliRun maybe = RunUnkwz({"-q", "-d", "again", "x.it.kwz", "x.kwz"}, dir.path());
  EXPECT_EQ(maybe.exit_code, 1);
  EXPECT_EQ(maybe.err, "unkwz: x.kwz: its output would have the same name as that of x.it.kwz (again/x.it); convert it with -o\n");
}

// Converts the same 20 files with eight jobs and with one, into separate folders, and holds both
// results against the library's modules.
TEST(CliBatch, ManyThreadsWriteWhatOneThreadWrites) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
  std::vector<std::string> args = {"-q", "-d"};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> expected;
  std::vector<std::string> inputs;
  for (int i = 0; i < 20; ++i) {
    const int f = i % 5;
    const std::string name = "song" + std::to_string(i);
    const std::vector<uint8_t> kwz = DemoKwz(kFormats[f], i + 1);
    // The second argument differs from file to file, so that modules mixed up between threads
    // would show.
    WriteBytes(dir / ("in/" + name + ".kwz"), kwz);
    inputs.push_back("in/" + name + ".kwz");
    expected.push_back({name + "." + kExtensions[f], LibraryModule(kwz)});
  }
  for (const char *jobs : {"8", "1"}) {
    const std::string out = std::string("out") + jobs;
    ASSERT_EQ(mkdir((dir / out).c_str(), 0755), 0);
    std::vector<std::string> run_args = {"-q", "-j", jobs, "-d", out};
    run_args.insert(run_args.end(), inputs.begin(), inputs.end());
    const CliRun run = RunUnkwz(run_args, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The count rules out extra files; the loop below checks the expected ones by name and
    // content.
    EXPECT_EQ(ListDir(dir / out).size(), expected.size());
  }
  for (const auto &[name, module] : expected) {
    EXPECT_EQ(ReadBytes(dir / ("out8/" + name)), module) << name;
    EXPECT_EQ(ReadBytes(dir / ("out1/" + name)), module) << name;
  }
}

TEST(CliBatch, ATerminalSeesAProgressLine) {
#ifdef _WIN32
  GTEST_SKIP() << "wine hands a child no console that the test could read back";
#else
  int master = -1, slave = -1;
  // Gives a pair of connected descriptors: what the program writes to the slave side is read from
  // the master side.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ScratchDir dir;
  WriteBytes(dir / "a.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "b.kwz", DemoKwz(ModuleFormat::kIt));
  CliRun run;
  std::string screen;
  {
    CliProcess process({"-j1", "a.kwz", "b.kwz"}, dir.path(), slave);
    // The test's own copy of the slave side must be closed, or the terminal would stay open after
    // the program has ended and the read loop below would wait for more.
    close(slave);
    run = process.Finish();
  }
  // Everything the program wrote is in the terminal's buffer by now.
  char buffer[4096];
  // Once the slave side is closed everywhere, read gives 0 or an error after the last byte, and
  // either ends the loop.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<size_t>(n));
  close(master);
  EXPECT_EQ(run.exit_code, 0);
  // The first finished file always draws the line; it is cleared before
  // the summary, which stands on a line of its own.
  EXPECT_NE(screen.find("\r\033[Kunkwz: 1/2 files, "), std::string::npos) << screen;
  // Searches from the end, because the progress line may have been drawn several times before the
  // summary replaces it.
  const size_t summary = screen.rfind("\r\033[Kunkwz: 2 converted, 0 with warnings, 0 skipped, 0 failed (");
  ASSERT_NE(summary, std::string::npos) << screen;
  // The terminal turns the final newline into a carriage return and a newline. The next carriage
  // return after the one that starts the summary must therefore be the second to last character.
  EXPECT_EQ(screen.find('\r', summary + 1), screen.size() - 2) << "the summary stands on a line of its own";
  EXPECT_EQ(screen.substr(screen.size() - 5), " s)\r\n");
#endif
}

TEST(CliBatch, TheProgressLineIsCutToTheTerminalsWidth) {
#ifdef _WIN32
  GTEST_SKIP() << "wine hands a child no console that the test could read back";
#else
  int master = -1, slave = -1;
  struct winsize narrow {};
  // The line may fill 23 of these 24 columns; the last one stays free.
  narrow.ws_col = 24;
  narrow.ws_row = 10;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &narrow), 0);
  ScratchDir dir;
  WriteBytes(dir / "a.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "b.kwz", DemoKwz(ModuleFormat::kIt));
  CliRun run;
  std::string screen;
  {
    CliProcess process({"-j1", "a.kwz", "b.kwz"}, dir.path(), slave);
    close(slave);
    run = process.Finish();
  }
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<size_t>(n));
  close(master);
  EXPECT_EQ(run.exit_code, 0);
  // "unkwz: 1/2 files, 6.2 KiB of 16.2 KiB" is longer than 23 columns.
  const std::string start = "\r\033[Kunkwz: 1/2 files, ";
  const size_t at = screen.find(start);
  ASSERT_NE(at, std::string::npos) << screen;
  // The next carriage return starts the following redraw and so marks the end of this progress
  // line.
  const size_t end = screen.find('\r', at + 1);
  ASSERT_NE(end, std::string::npos);
  // The 4 characters taken off are the carriage return and the three of the erase sequence, which
  // take no room on the screen. A line from 0 to 27 thus has 23 visible characters.
  EXPECT_EQ(end - at - 4, 23u) << screen.substr(at, end - at);
#endif
}

// Covers the two reasons for having no progress line one at a time: first the output is no
// terminal, then it is one but -q is given.
TEST(CliBatch, NoProgressLineWhenQuietOrNotATerminal) {
  ScratchDir dir;
  WriteBytes(dir / "a.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "b.kwz", DemoKwz(ModuleFormat::kIt));
  const CliRun run = RunUnkwz({"a.kwz", "b.kwz"}, dir.path());
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
#ifndef _WIN32  // wine hands a child no console that the test could read back
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    // The first run has left a.mod and b.mod, so -f is needed for this one to convert them again.
    CliProcess process({"-q", "-f", "a.kwz", "b.kwz"}, dir.path(), slave);
    close(slave);
    EXPECT_EQ(process.Finish().exit_code, 0);
  }
  char buffer[256];
  // The program has ended and both copies of the slave side are closed, so read returns at once: a
  // positive count would mean that something was written.
  EXPECT_LE(read(master, buffer, sizeof buffer), 0) << "-q wrote to the terminal";
  close(master);
#endif
}

TEST(CliBatch, CtrlCWhileReadingEndsWith130AndLeavesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals; on Windows Ctrl-C and Ctrl-Break are tested in cli_windows_test.cpp";
#else
#ifdef UNKWZ_CLI_LAUNCHER
  GTEST_SKIP() << "under an emulator /proc shows the emulator's signal mask, not the program's";
#endif
  ScratchDir dir;
  // Reads the song from standard input, which stays open and empty, so the program is still
  // waiting for data when the signal comes.
  CliProcess process({"-o", "out.mod", "-"}, dir.path());
  // A signal sent before the handlers are installed would end the process by the default action,
  // and the checks on the exit code would fail by chance.
  ASSERT_TRUE(WaitUntilSignalsAreHandled(process.pid()));
  kill(process.pid(), SIGINT);
  const CliRun run = process.Finish();  // closes standard input only after the signal
  // The program must end by its own exit, not be killed by the signal; the code is 128 plus
  // SIGINT, which is 2.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 130);
  // An empty listing means that neither out.mod nor a temporary file remains.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
#endif
}

TEST(CliBatch, AnInterruptedBatchLeavesOnlyCompleteModules) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals; on Windows Ctrl-C and Ctrl-Break are tested in cli_windows_test.cpp";
#else
#ifdef UNKWZ_CLI_LAUNCHER
  GTEST_SKIP() << "under an emulator /proc shows the emulator's signal mask, not the program's";
#endif
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  // Every input is a copy of this one song, so a single module serves to check whatever outputs
  // are there when the batch stops.
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kIt);
  const std::vector<uint8_t> module = LibraryModule(kwz);
  std::vector<std::string> args = {"-q", "-j4", "-d", "out"};
  // Enough files that the batch is likely to be still running when the signal arrives; the wait
  // below needs only three outputs.
  constexpr int kFiles = 300;
  WriteKwzBatch(dir.path(), kwz, kFiles, args);
  CliProcess process(args, dir.path());
  ASSERT_TRUE(WaitUntilSignalsAreHandled(process.pid()));
  // Once some modules are there, the batch is stopped in the middle.
  for (int attempt = 0; attempt < 3000 && ListDir(dir / "out").size() < 3; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(process.pid(), SIGTERM);
  const CliRun run = process.Finish();
  // 143 = 128 + SIGTERM; a batch that happened to finish first exits with 0.
  EXPECT_TRUE(run.exit_code == 143 || run.exit_code == 0) << run.exit_code << " " << run.err;
  // How many modules are left depends on timing, so the number is not checked, only that each one
  // is complete and under its final name.
  const std::vector<std::string> left = ListDir(dir / "out");
  for (const std::string &name : left) {
    EXPECT_EQ(name.find(".unkwz."), std::string::npos) << "temporary file left: " << name;
    EXPECT_EQ(ReadBytes(dir / ("out/" + name)), module) << name << " is not complete";
  }
#endif
}
}  // namespace

}  // namespace unkwz
