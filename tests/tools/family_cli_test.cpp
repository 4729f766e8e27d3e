// SPDX-License-Identifier: Zlib
// unkwz and kwzpack as one family: the naming that keeps every input apart
// and survives the round trip, the habits both share (exit statuses, -j,
// -v order, -n, -t, -l, --json, --rm, progress, summary), names shown
// escaped, and write errors named. Every test runs the real programs.
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <iconv.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/corpus_files.h"
#include "support/decode_helpers.h"
#include "tools/cli_harness.h"
#include "tools/mini_json.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

constexpr const char *kXmSong = "modules/test-dev_cases_xm_Pickup.xm";
constexpr const char *kItSong = "modules/test-dev_cases_it_Bidi-Loops.it";
constexpr const char *kModSong = "modules/test-dev_data_m_ZONE-2A.mod";
constexpr const char *kMtmSong = "modules/test-dev_data_TEMPO.MTM";
constexpr const char *kDropsSong = "modules/test-dev_data_storlek_16.it";  // a muted channel KWZ cannot keep
constexpr const char *kBigSong = "modules/test-dev_data_m_MRHPx-HBTN_LUCiFER.xm";

Bytes AsBytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

CliRun RunProgram(const char *program, const Args &args, const std::string &cwd, const std::string &input = "") {
  return std::string(program) == "kwzpack" ? RunPacker(args, cwd, input) : RunUnkwz(args, cwd, input);
}

#ifndef _WIN32
const char *PathOf(const char *program) { return std::string(program) == "kwzpack" ? KWZPACK_CLI_PATH : UNKWZ_CLI_PATH; }

// Runs a program with standard output on `stdout_fd`; its wait status and
// standard error.
int RunWithStdout(const char *program, const Args &args, const std::string &cwd, int stdout_fd, std::string *err) {
  const std::string err_path = cwd + "/.stderr-of-run";
#ifdef UNKWZ_CLI_LAUNCHER
  Args strings = {UNKWZ_CLI_LAUNCHER, PathOf(program)};
#else
  Args strings = {PathOf(program)};
#endif
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &arg : strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(stdout_fd, STDOUT_FILENO);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err_fd, STDERR_FILENO);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  *err = AsString(ReadBytes(err_path));
  unlink(err_path.c_str());
  return status;
}

#endif

#ifndef _WIN32
// glibc's own converter, as an oracle that owes nothing to our escaping.
bool IsValidUtf8(const std::string &text) {
  iconv_t cd = iconv_open("UTF-8", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string copy = text, out(text.size() * 2 + 16, '\0');
  char *in = copy.data(), *to = out.data();
  size_t in_left = copy.size(), out_left = out.size();
  const size_t done = iconv(cd, &in, &in_left, &to, &out_left);
  iconv_close(cd);
  return done != static_cast<size_t>(-1) && in_left == 0;
}
#endif

std::vector<std::string> JsonLines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

class Family : public testing::Test {
 protected:
  void Put(const std::string &corpus_file, const std::string &as) { WriteBytes(dir_ / as, ReadCorpusFile(corpus_file)); }
  void Folder(const std::string &name) { ASSERT_EQ(mkdir((dir_ / name).c_str(), 0755), 0) << name; }
  ScratchDir dir_;
};

// song.it and song.xm once met in one song.kwz, one of them lost; the same
// file named twice, or two x.mtm of a tree sent into one folder by --flat,
// would replace what the run itself wrote.
TEST_F(Family, KwzpackGivesEveryInputAnOutputOfItsOwn) {
  Put(kItSong, "song.it");
  Put(kXmSong, "song.xm");
  const CliRun run = RunPacker({"-f", "-j2", "song.it", "song.xm"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ListDir(dir_.path()), (Args{"song.it", "song.it.kwz", "song.xm", "song.xm.kwz"}));
  EXPECT_EQ(ReadBytes(dir_ / "song.it.kwz"), AsBytes(RunPacker({"-c", "song.it"}, dir_.path()).out));
  EXPECT_EQ(ReadBytes(dir_ / "song.xm.kwz"), AsBytes(RunPacker({"-c", "song.xm"}, dir_.path()).out));

  const CliRun twice = RunPacker({"-f", "-j2", "song.xm", "song.xm"}, dir_.path());
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_NE(twice.err.find("kwzpack: song.xm: its output song.xm.kwz would be that of song.xm; pack it with -o\n"),
            std::string::npos) << twice.err;
  EXPECT_NE(twice.err.find("kwzpack: 1 packed, 0 with drops, 0 skipped, 1 failed (2 files; "), std::string::npos)
      << twice.err;

  Folder("tree");
  Folder("tree/a");
  Folder("tree/b");
  Put(kMtmSong, "tree/a/x.mtm");
  Put(kModSong, "tree/b/x.mtm");  // a MOD under an MTM name: picked by its bytes
  const CliRun tree = RunPacker({"-r", "-j2", "-d", "out", "tree"}, dir_.path());
  EXPECT_EQ(tree.exit_code, 0) << tree.err;
  EXPECT_EQ(ListDir(dir_ / "out"), (Args{"a", "b"}));
  EXPECT_EQ(ReadBytes(dir_ / "out/a/x.mtm.kwz"), AsBytes(RunPacker({"-c", "tree/a/x.mtm"}, dir_.path()).out));
  EXPECT_EQ(ReadBytes(dir_ / "out/b/x.mtm.kwz"), AsBytes(RunPacker({"-c", "tree/b/x.mtm"}, dir_.path()).out));

  const CliRun flat = RunPacker({"-r", "-f", "--flat", "-j2", "-d", "flat", "tree"}, dir_.path());
  EXPECT_EQ(flat.exit_code, 1);
  EXPECT_NE(flat.err.find("kwzpack: tree/b/x.mtm: its output flat/x.mtm.kwz would be that of tree/a/x.mtm; pack it "
                          "with -o or without --flat\n"),
            std::string::npos) << flat.err;
  EXPECT_EQ(ListDir(dir_ / "flat"), (Args{"x.mtm.kwz"}));
  EXPECT_EQ(ReadBytes(dir_ / "flat/x.mtm.kwz"), ReadBytes(dir_ / "out/a/x.mtm.kwz"));
}

// kwzpack appends ".kwz" and unkwz takes it off again: every name comes
// back, the Amiga prefix of mod.song and mod.tdz3 and the case of an
// extension included.
TEST_F(Family, NamesComeBackFromTheRoundTrip) {
  Put(kItSong, "song.it");
  Put(kModSong, "mod.song");
  Put(kModSong, "mod.tdz3");
  Put(kXmSong, "Tune.XM");
  Put(kMtmSong, "x.y.mtm");
  const Args names = {"Tune.XM", "mod.song", "mod.tdz3", "song.it", "x.y.mtm"};
  Args pack = {"-q"};
  pack.insert(pack.end(), names.begin(), names.end());
  const CliRun packed = RunPacker(pack, dir_.path());
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  Args unpack = {"-q", "-d", "back"};
  for (const std::string &name : names) unpack.push_back(name + ".kwz");
  const CliRun back = RunUnkwz(unpack, dir_.path());
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(ListDir(dir_ / "back"), names);
}

TEST_F(Family, KwzpackGivesItsOutputTheInputsPermissionsAndTime) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits and utimensat; on Windows the read-only attribute and the times are tested in cli_windows_test.cpp";
#else
  Put(kXmSong, "private.xm");
  ASSERT_EQ(chmod((dir_ / "private.xm").c_str(), 0640), 0);
  const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "private.xm").c_str(), times, 0), 0);
  const CliRun run = RunPacker({"private.xm"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  struct stat info;
  ASSERT_EQ(stat((dir_ / "private.xm.kwz").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(info.st_mtim.tv_nsec, 500);
#endif
}

// A reader that went away ends either program quietly with SIGPIPE's
// status, as it ends cat and gzip; any other write error names the
// system's reason.
TEST_F(Family, AClosedPipeEndsQuietlyAndOtherWriteErrorsNameTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "fork, SIGPIPE and /dev/full; on Windows a closed pipe is tested in cli_windows_test.cpp";
#else
  Put(kXmSong, "song.xm");
  WriteBytes(dir_ / "song.kwz", AsBytes(RunPacker({"-c", "song.xm"}, dir_.path()).out));
  struct Case {
    const char *program;
    const char *input;
  };
  for (const Case &c : {Case{"unkwz", "song.kwz"}, Case{"kwzpack", "song.xm"}}) {
    SCOPED_TRACE(c.program);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    std::string err;
    const int status = RunWithStdout(c.program, {"-c", c.input}, dir_.path(), fds[1], &err);
    close(fds[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
    EXPECT_EQ(err, "");

    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) continue;
    const int full_status = RunWithStdout(c.program, {"-c", c.input}, dir_.path(), full, &err);
    close(full);
    EXPECT_TRUE(WIFEXITED(full_status) && WEXITSTATUS(full_status) == 1) << "status " << full_status;
    EXPECT_NE(err.find(": cannot write to standard output: " + std::string(std::strerror(ENOSPC)) + "\n"),
              std::string::npos) << err;
    // The -l table too.
    const int full_again = open("/dev/full", O_WRONLY);
    const int list_status = RunWithStdout(c.program, {"-l", c.input}, dir_.path(), full_again, &err);
    close(full_again);
    EXPECT_TRUE(WIFEXITED(list_status) && WEXITSTATUS(list_status) == 1) << "status " << list_status;
    EXPECT_EQ(err, std::string(c.program) + ": cannot write to standard output: " + std::strerror(ENOSPC) + "\n");
  }
#endif
}

// A folder walk takes modules by their first bytes, whatever their names,
// says when a folder held none, and follows links to files but not to
// folders, saying so.
TEST_F(Family, KwzpackRecursionPicksModulesByTheirFirstBytes) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links, which wine does not make";
#else
  Folder("r");
  Folder("r/sub");
  Folder("empty");
  Put(kModSong, "r/mod.tdz3");
  Put(kXmSong, "r/sub/noext");
  Put(kItSong, "elsewhere.it");
  WriteBytes(dir_ / "r/notes.txt", {'h', 'i'});
  WriteBytes(dir_ / "empty/notes.txt", {'h', 'i'});
  ASSERT_EQ(symlink("../elsewhere.it", (dir_ / "r/link").c_str()), 0);
  ASSERT_EQ(symlink("..", (dir_ / "r/sub/up").c_str()), 0);
  const CliRun run = RunPacker({"-r", "-v", "-j2", "r", "empty"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Exists(dir_ / "r/mod.tdz3.kwz"));
  EXPECT_TRUE(Exists(dir_ / "r/sub/noext.kwz"));
  EXPECT_TRUE(Exists(dir_ / "r/link.kwz"));
  EXPECT_EQ(ReadBytes(dir_ / "r/link.kwz"), AsBytes(RunPacker({"-c", "elsewhere.it"}, dir_.path()).out));
  EXPECT_NE(run.err.find("kwzpack: empty: no module found in this folder or below\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("kwzpack: r/notes.txt: not a module file of a known format (IT, XM, S3M, MOD or MTM), skipped\n"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("kwzpack: r/sub/up: a symbolic link to a folder, not followed, skipped\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kwzpack: 3 packed, 0 with drops, 3 skipped, 0 failed (6 files; "), std::string::npos) << run.err;
#endif
}

// A link to a KWZ file met by -r was once reported "not a KWZ file": it is
// taken as the file it leads to, as kwzpack takes a link to a module.
TEST_F(Family, UnkwzRecursionTakesALinkToAFileAsThatFile) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links, which wine does not make";
#else
  Folder("r");
  Put(kModSong, "song.mod");
  ASSERT_EQ(RunPacker({"-q", "song.mod"}, dir_.path()).exit_code, 0);
  ASSERT_EQ(symlink("../song.mod.kwz", (dir_ / "r/linked.mod.kwz").c_str()), 0);
  ASSERT_EQ(symlink("../nowhere", (dir_ / "r/dangling.kwz").c_str()), 0);
  const CliRun run = RunUnkwz({"-r", "-v", "r"}, dir_.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir_ / "r/linked.mod"), LibraryModule(ReadBytes(dir_ / "song.mod.kwz")));
  EXPECT_NE(run.err.find("unkwz: r/dangling.kwz: a symbolic link that leads nowhere, skipped\n"), std::string::npos)
      << run.err;
#endif
}

// Valid UTF-8 goes out as it is; a byte that is not UTF-8 goes out as
// \udcXX, and both read back to the very bytes of the name.
TEST_F(Family, JsonKeepsUtf8AsItIsAndOtherBytesReversibly) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: no file can have a name that is not UTF-8";
#else
  const std::string utf8 = "\xc3\xbc\xe6\x97\xa5";  // ü日
  const std::string latin1 = "caf\xe9";              // not UTF-8
  Put(kXmSong, utf8 + ".xm");
  Put(kXmSong, latin1 + ".xm");
  ASSERT_EQ(RunPacker({"-q", utf8 + ".xm", latin1 + ".xm"}, dir_.path()).exit_code, 0);
  struct Case {
    const char *program;
    std::string suffix;
  };
  for (const Case &c : {Case{"unkwz", ".xm.kwz"}, Case{"kwzpack", ".xm"}}) {
    SCOPED_TRACE(c.program);
    const CliRun run = RunProgram(c.program, {"--json", "-l", utf8 + c.suffix, latin1 + c.suffix}, dir_.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(IsValidUtf8(run.out)) << run.out;
    EXPECT_NE(run.out.find("\"file\":\"" + utf8 + c.suffix + "\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"file\":\"caf\\udce9" + c.suffix + "\""), std::string::npos) << run.out;
    const std::vector<std::string> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const std::string expected[] = {utf8 + c.suffix, latin1 + c.suffix};
    for (size_t i = 0; i < 2; ++i) {
      Json record;
      std::string error;
      ASSERT_TRUE(ParseJson(lines[i], record, error)) << error << "\n" << lines[i];
      EXPECT_EQ(record["file"].text, expected[i]);
    }
  }
#endif
}

// A newline or an escape in a file name would break the line or drive the
// terminal: messages and -l tables show such names quoted and escaped.
TEST_F(Family, ControlBytesInNamesAreShownEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names cannot hold control characters";
#else
  const std::string odd = "two\nlines\x1b[2J";
  Put(kXmSong, odd + ".xm");
  WriteBytes(dir_ / (odd + ".txt"), {'h', 'i'});
  ASSERT_EQ(RunPacker({"-q", odd + ".xm"}, dir_.path()).exit_code, 0);
  WriteBytes(dir_ / (odd + ".bad.kwz"), {'h', 'i'});
  const std::string shown = "\"two\\x0alines\\x1b[2J";
  struct Case {
    const char *program;
    std::string good, bad, message;
  };
  for (const Case &c : {Case{"unkwz", odd + ".xm.kwz", odd + ".bad.kwz", ".bad.kwz\": not a KWZ file\n"},
                        Case{"kwzpack", odd + ".xm", odd + ".txt",
                             ".txt\": not a module file of a known format (IT, XM, S3M, MOD or MTM)\n"}}) {
    SCOPED_TRACE(c.program);
    const CliRun failed = RunProgram(c.program, {"-t", c.bad}, dir_.path());
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, std::string(c.program) + ": " + shown + c.message);
    const CliRun list = RunProgram(c.program, {"-l", c.good}, dir_.path());
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_NE(list.out.find("  " + shown + c.good.substr(odd.size()) + "\"\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos) << "a terminal escape got through";
  }
  // A lone 0x9b is an 8-bit terminal's CSI; a UTF-8 name is shown as it is.
  WriteBytes(dir_ / "csi\x9b[2J.txt", {'h', 'i'});
  WriteBytes(dir_ / "\xc3\xbc.txt", {'h', 'i'});
  const CliRun csi = RunPacker({"-t", "-j1", "csi\x9b[2J.txt", "\xc3\xbc.txt"}, dir_.path());
  EXPECT_NE(csi.err.find("kwzpack: \"csi\\x9b[2J.txt\": not a module"), std::string::npos) << csi.err;
  EXPECT_NE(csi.err.find("kwzpack: \xc3\xbc.txt: not a module"), std::string::npos) << csi.err;
  EXPECT_EQ(csi.err.find('\x9b'), std::string::npos) << csi.err;
#endif
}

TEST_F(Family, UnkwzWarnsWhenTheOutputNameSaysAnotherFormat) {
  Put(kMtmSong, "song.mtm");
  ASSERT_EQ(RunPacker({"-q", "song.mtm"}, dir_.path()).exit_code, 0);
  const CliRun named = RunUnkwz({"-o", "x.it", "song.mtm.kwz"}, dir_.path());
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(named.err, "unkwz: song.mtm.kwz: warning: the module is MTM, but the name x.it says IT\n");
  EXPECT_TRUE(Exists(dir_ / "x.it"));
  const CliRun fitting = RunUnkwz({"-o", "y.MTM", "song.mtm.kwz"}, dir_.path());
  EXPECT_EQ(fitting.exit_code, 0);
  EXPECT_EQ(fitting.err, "");
}

// Standard input has no name: under -d both programs call it "stdin".
TEST_F(Family, StandardInputUnderAnOutputFolderIsNamedStdin) {
  Put(kModSong, "song.mod");
  const std::string module = AsString(ReadBytes(dir_ / "song.mod"));
  const CliRun packed = RunPacker({"-d", "packed"}, dir_.path(), module);
  EXPECT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(packed.out, "");
  EXPECT_EQ(ListDir(dir_ / "packed"), (Args{"stdin.kwz"}));
  const CliRun unpacked = RunUnkwz({"-d", "unpacked"}, dir_.path(), AsString(ReadBytes(dir_ / "packed/stdin.kwz")));
  EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_EQ(unpacked.out, "");
  EXPECT_EQ(ListDir(dir_ / "unpacked"), (Args{"stdin.mod"}));
}

// The same answers from both programs to the same situations.
TEST_F(Family, BothProgramsAgreeOnExitStatuses) {
  Folder("folder");
  Put(kXmSong, "song.xm");
  WriteBytes(dir_ / "song.kwz", AsBytes(RunPacker({"-c", "song.xm"}, dir_.path()).out));
  WriteBytes(dir_ / "plain", {1});
  struct Case {
    Args args;
    int status;
    std::string err_part;
  };
  const Case cases[] = {
      {{"folder"}, 0, ": folder: is a directory (use -r to "},
      {{"-j0", "-t", "@"}, 0, ""},
      {{"-t", "missing"}, 1, ": missing: cannot read: "},
      {{"-d", "plain", "@"}, 2, ": plain: exists and is not a directory\n"},
      {{"-c", "-o", "x", "@"}, 2, "Try '"},
      {{"-o", "x", "-d", "dir", "@"}, 2, "Try '"},
      {{"--no-such-option", "@"}, 2, "Try '"},
  };
  struct Program {
    const char *name;
    const char *input;
  };
  for (const Program &p : {Program{"unkwz", "song.kwz"}, Program{"kwzpack", "song.xm"}}) {
    for (const Case &c : cases) {
      Args args = c.args;
      for (std::string &arg : args)
        if (arg == "@") arg = p.input;
      const CliRun run = RunProgram(p.name, args, dir_.path());
      EXPECT_EQ(run.exit_code, c.status) << p.name << " " << testing::PrintToString(args) << "\n" << run.err;
      EXPECT_NE(run.err.find(c.err_part), std::string::npos) << p.name << " " << testing::PrintToString(args) << "\n"
                                                             << run.err;
    }
#ifndef _WIN32  // wine hands a child no console that the test could read back
    // -c to a terminal is refused, and -f writes there anyway.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string err;
    const int status = RunWithStdout(p.name, {"-c", p.input}, dir_.path(), slave, &err);
    close(slave);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << p.name << " status " << status;
    EXPECT_EQ(err, std::string(p.name) + ": standard output is a terminal; redirect it, or use -f to write there anyway\n");
#endif
  }
}

// Out of range, NaN, infinite, signed or not a number at all: refused with
// a usage error, never clamped or read as far as it goes.
TEST_F(Family, NumericOptionsOutsideTheirRangeAreRefused) {
  struct Case {
    const char *program;
    Args args;
  };
  const Case refused[] = {
      {"unkwz", {"-j", "257"}},          {"unkwz", {"-j", "-1"}},           {"unkwz", {"-j", "4x"}},
      {"unkwz", {"-j", " 4"}},           {"unkwz", {"-j", "1e2"}},          {"unkwz", {"-j", "nan"}},
      {"unkwz", {"-j", ""}},             {"unkwz", {"-j", "99999999999999999999999"}},
      {"unkwz", {"--memory-limit=0"}},   {"unkwz", {"--memory-limit=nan"}}, {"unkwz", {"--memory-limit=inf"}},
      {"unkwz", {"--memory-limit=-1M"}}, {"unkwz", {"--memory-limit=2Q"}},  {"unkwz", {"--memory-limit=99999999999999999999"}},
      {"unkwz", {"--memory-limit=17179869184T"}},
      {"kwzpack", {"-j", "257"}},        {"kwzpack", {"-j", "-1"}},         {"kwzpack", {"-j", "nan"}},
      {"kwzpack", {"-j", "99999999999999999999999"}},
      {"kwzpack", {"--quality=nan"}},    {"kwzpack", {"--quality=NaN"}},    {"kwzpack", {"--quality=inf"}},
      {"kwzpack", {"--quality=-inf"}},   {"kwzpack", {"--quality=1.01"}},   {"kwzpack", {"--quality=-0.11"}},
      {"kwzpack", {"--quality=0x0.8p0"}}, {"kwzpack", {"--quality= 0.5"}},  {"kwzpack", {"--quality=1e400"}},
      {"kwzpack", {"--quality="}},       {"kwzpack", {"--bitrate=7"}},      {"kwzpack", {"--bitrate=321"}},
      {"kwzpack", {"--bitrate=nan"}},    {"kwzpack", {"--bitrate=128.0"}},  {"kwzpack", {"--bitrate=-128"}},
      {"kwzpack", {"--format-version=3"}}, {"kwzpack", {"--format-version=nan"}},
      {"kwzpack", {"--memory-limit=0"}}, {"kwzpack", {"--memory-limit=inf"}}, {"kwzpack", {"--memory-limit=-1M"}},
      {"kwzpack", {"--memory-limit=17179869184T"}},
  };
  Put(kXmSong, "song.xm");
  WriteBytes(dir_ / "song.kwz", AsBytes(RunPacker({"-c", "song.xm"}, dir_.path()).out));
  for (const Case &c : refused) {
    Args args = c.args;
    args.push_back("-t");
    args.push_back(std::string(c.program) == "kwzpack" ? "song.xm" : "song.kwz");
    const CliRun run = RunProgram(c.program, args, dir_.path());
    EXPECT_EQ(run.exit_code, 2) << c.program << " " << testing::PrintToString(args) << "\n" << run.err;
    EXPECT_NE(run.err.find("Try '"), std::string::npos) << run.err;
  }
  // The ends of each range are taken.
  const Case taken[] = {
      {"unkwz", {"-j", "0"}},           {"unkwz", {"-j", "256"}},        {"unkwz", {"--memory-limit=1K"}},
      {"kwzpack", {"-j", "0"}},         {"kwzpack", {"-j", "256"}},      {"kwzpack", {"--quality=-0.1"}},
      {"kwzpack", {"--quality=1"}},     {"kwzpack", {"--bitrate=8"}},    {"kwzpack", {"--bitrate=320"}},
      {"kwzpack", {"--memory-limit=64M"}},
  };
  for (const Case &c : taken) {
    Args args = c.args;
    args.push_back("-l");
    args.push_back(std::string(c.program) == "kwzpack" ? "song.xm" : "song.kwz");
    const CliRun run = RunProgram(c.program, args, dir_.path());
    // A memory limit of 1 KiB fails the file (status 1), but is taken.
    EXPECT_NE(run.exit_code, 2) << c.program << " " << testing::PrintToString(args) << "\n" << run.err;
  }
}

// -v names files in input order whatever -j is: the first file is the
// largest, so with four threads the others finish before it.
TEST_F(Family, VerboseListsFilesInInputOrderWithManyThreads) {
  Put(kBigSong, "a-big.xm");
  Args modules = {"a-big.xm"};
  for (int i = 0; i < 11; ++i) {
    const std::string name = "small" + std::to_string(i) + ".mod";
    Put(kModSong, name);
    modules.push_back(name);
  }
  Args pack = {"-v", "-j4"};
  pack.insert(pack.end(), modules.begin(), modules.end());
  const CliRun packed = RunPacker(pack, dir_.path());
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  Args unpack = {"-v", "-j4", "-d", "back"};
  for (const std::string &name : modules) unpack.push_back(name + ".kwz");
  const CliRun unpacked = RunUnkwz(unpack, dir_.path());
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  struct Case {
    const char *program;
    const CliRun &run;
    std::string suffix;
  };
  for (const Case &c : {Case{"kwzpack", packed, ""}, Case{"unkwz", unpacked, ".kwz"}}) {
    size_t at = 0;
    for (const std::string &name : modules) {
      const size_t found = c.run.err.find(std::string(c.program) + ": " + name + c.suffix + " -> ", at);
      ASSERT_NE(found, std::string::npos) << c.program << ": " << name << " missing or out of order:\n" << c.run.err;
      at = found + 1;
    }
  }
}

// kwzpack's -n, -k, --rm, -t and -l, as unkwz has them.
TEST_F(Family, KwzpackSkipsTestsListsAndRemoves) {
  Put(kXmSong, "a.xm");
  Put(kModSong, "b.mod");
  Put(kDropsSong, "drops.it");
  WriteBytes(dir_ / "text.xm", {'h', 'i'});
  const Bytes a_kwz = AsBytes(RunPacker({"-c", "a.xm"}, dir_.path()).out);
  const Bytes b_kwz = AsBytes(RunPacker({"-c", "b.mod"}, dir_.path()).out);

  // -t packs in memory and writes nothing; a file that is no module fails.
  const CliRun test = RunPacker({"-t", "-v", "a.xm", "text.xm"}, dir_.path());
  EXPECT_EQ(test.exit_code, 1);
  EXPECT_NE(test.err.find("kwzpack: a.xm: OK (XM, " + std::to_string(ReadBytes(dir_ / "a.xm").size()) + " -> " +
                          std::to_string(a_kwz.size()) + " bytes, "),
            std::string::npos) << test.err;
  EXPECT_NE(test.err.find("kwzpack: 1 tested, 0 with drops, 0 skipped, 1 failed (2 files; "), std::string::npos) << test.err;
  EXPECT_EQ(ListDir(dir_.path()), (Args{"a.xm", "b.mod", "drops.it", "text.xm"}));

  // -l gives the sizes of the KWZ files a run would write, and totals.
  const CliRun list = RunPacker({"-l", "a.xm", "b.mod"}, dir_.path());
  EXPECT_EQ(list.exit_code, 0) << list.err;
  const std::vector<std::string> lines = JsonLines(list.out);
  ASSERT_EQ(lines.size(), 4u) << list.out;
  EXPECT_NE(lines[1].find(" " + std::to_string(a_kwz.size()) + " "), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" " + std::to_string(b_kwz.size()) + " "), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(" " + std::to_string(a_kwz.size() + b_kwz.size()) + " "), std::string::npos) << lines[3];
  EXPECT_EQ(lines[3].substr(lines[3].size() - 7), "2 files");
  const CliRun json = RunPacker({"--json", "a.xm", "text.xm"}, dir_.path());
  EXPECT_EQ(json.exit_code, 1);
  const std::vector<std::string> records = JsonLines(json.out);
  ASSERT_EQ(records.size(), 2u) << json.out;
  Json record, failure;
  std::string error;
  ASSERT_TRUE(ParseJson(records[0], record, error)) << error;
  EXPECT_EQ(record["kwz_bytes"].number, static_cast<int64_t>(a_kwz.size()));
  EXPECT_EQ(record["format"].text, "XM");
  ASSERT_TRUE(ParseJson(records[1], failure, error)) << error;
  EXPECT_EQ(failure["file"].text, "text.xm");
  EXPECT_NE(failure["error"].text.find("not a module file"), std::string::npos);
  EXPECT_EQ(ListDir(dir_.path()), (Args{"a.xm", "b.mod", "drops.it", "text.xm"}));

  // --rm removes an input once its KWZ file is written, but keeps one the
  // KWZ file does not wholly hold; -k is taken and changes nothing.
  const CliRun removed = RunPacker({"--rm", "-k", "a.xm", "drops.it"}, dir_.path());
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_NE(removed.err.find("kwzpack: drops.it: kept (--rm): its KWZ file does not hold all of it\n"), std::string::npos)
      << removed.err;
  // What was dropped is counted, and said even under -q: it is lost.
  EXPECT_NE(removed.err.find("kwzpack: 2 packed, 1 with drops, 0 skipped, 0 failed (2 files; "), std::string::npos)
      << removed.err;
  const CliRun quiet = RunPacker({"-q", "-t", "drops.it"}, dir_.path());
  EXPECT_NE(quiet.err.find("kwzpack: drops.it: drops: "), std::string::npos) << quiet.err;
  EXPECT_EQ(ListDir(dir_.path()), (Args{"a.xm.kwz", "b.mod", "drops.it", "drops.it.kwz", "text.xm"}));
  EXPECT_EQ(ReadBytes(dir_ / "a.xm.kwz"), a_kwz);

  // -n resumes: what exists is skipped and counted, the rest packed.
  const CliRun resumed = RunPacker({"-n", "-v", "drops.it", "b.mod"}, dir_.path());
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("kwzpack: drops.it: drops.it.kwz exists already, skipped\n"), std::string::npos) << resumed.err;
  EXPECT_NE(resumed.err.find("kwzpack: 1 packed, 0 with drops, 1 skipped, 0 failed (2 files; "), std::string::npos)
      << resumed.err;
  EXPECT_EQ(ReadBytes(dir_ / "b.mod.kwz"), b_kwz);
  // Lossy storage would leave no exact copy behind.
  EXPECT_EQ(RunPacker({"--rm", "--codec=vorbis", "b.mod"}, dir_.path()).exit_code, 2);
}

TEST_F(Family, KwzpackDrawsProgressOnATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "wine hands a child no console that the test could read back";
#else
  Put(kXmSong, "a.xm");
  Put(kModSong, "b.mod");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  CliRun run;
  {
    CliProcess process({"-j1", "a.xm", "b.mod"}, dir_.path(), slave, KWZPACK_CLI_PATH);
    close(slave);
    run = process.Finish();
  }
  std::string screen;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<size_t>(n));
  close(master);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(screen.find("\r\033[Kkwzpack: 1/2 files, "), std::string::npos) << screen;
  const size_t summary = screen.rfind("\r\033[Kkwzpack: 2 packed, 0 with drops, 0 skipped, 0 failed (");
  ASSERT_NE(summary, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(screen.size() - 5), " s)\r\n");
#endif
}

// kwzpack stopped in the middle of a batch leaves only complete KWZ files
// and no temporary one, as unkwz does; -n then resumes it.
TEST_F(Family, AnInterruptedKwzpackBatchLeavesOnlyCompleteFilesAndResumes) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals; on Windows Ctrl-C is tested in cli_windows_test.cpp";
#else
#ifdef UNKWZ_CLI_LAUNCHER
  GTEST_SKIP() << "under an emulator /proc shows the emulator's signal mask, not the program's";
#endif
  Put(kXmSong, "song.xm");
  const Bytes kwz = AsBytes(RunPacker({"-c", "song.xm"}, dir_.path()).out);
  Args args = {"-q", "-j4", "-d", "out"};
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "s" + std::to_string(i) + ".xm";
    Put(kXmSong, name);
    args.push_back(name);
  }
  {
    CliProcess process(args, dir_.path(), -1, KWZPACK_CLI_PATH);
    ASSERT_TRUE(WaitUntilSignalsAreHandled(process.pid()));
    for (int attempt = 0; attempt < 3000 && (!Exists(dir_ / "out") || ListDir(dir_ / "out").size() < 3); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(process.pid(), SIGTERM);
    const CliRun run = process.Finish();
    // 143 = 128 + SIGTERM; a batch that happened to finish first exits with 0.
    EXPECT_TRUE(run.exit_code == 143 || run.exit_code == 0) << run.exit_code << " " << run.err;
  }
  for (const std::string &name : ListDir(dir_ / "out")) {
    EXPECT_EQ(name.find(".kwzpack."), std::string::npos) << "temporary file left: " << name;
    EXPECT_EQ(ReadBytes(dir_ / ("out/" + name)), kwz) << name << " is not complete";
  }
  args[0] = "-n";
  const CliRun resumed = RunPacker(args, dir_.path());
  EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_EQ(ListDir(dir_ / "out").size(), static_cast<size_t>(kFiles));
#endif
}

// Neither program reads an endless input to its end before looking at it.
TEST_F(Family, AnEndlessInputThatIsNotTheirsIsRefusedAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/zero";
#else
  const CliRun unpacked = RunUnkwz({"-t", "/dev/zero"}, dir_.path());
  EXPECT_EQ(unpacked.exit_code, 1);
  EXPECT_EQ(unpacked.err, "unkwz: /dev/zero: not a KWZ file\n");
  const CliRun packed = RunPacker({"-t", "/dev/zero"}, dir_.path());
  EXPECT_EQ(packed.exit_code, 1);
  EXPECT_EQ(packed.err, "kwzpack: /dev/zero: not a module file of a known format (IT, XM, S3M, MOD or MTM)\n");
#endif
}
}  // namespace

}  // namespace unkwz

namespace unkwz {
namespace {
// Both --help texts and both manual pages name the shared habits (and each
// program's own options), and each page points to the other.
TEST(FamilyDocs, HelpAndManualPagesNameEveryOptionAndEachOther) {
  const std::vector<std::string> shared = {"--output", "--output-dir", "--stdout", "--force", "--skip-existing",
                                           "--recursive", "--flat", "--jobs", "--test", "--list", "--json", "--strict",
                                           "--keep", "--rm", "--quiet", "--verbose", "--memory-limit", "--help", "--version"};
  struct Program {
    const char *name;
    std::vector<std::string> own;
    const char *other;
  };
  const Program programs[] = {
      {"unkwz", {"--info", "--mpeg", "--skip-samples"}, "kwzpack"},
      {"kwzpack", {"--codec", "--quality", "--bitrate", "--shared-headers", "--format-version"}, "unkwz"},
  };
  ScratchDir dir;
  for (const Program &p : programs) {
    SCOPED_TRACE(p.name);
    const CliRun help = std::string(p.name) == "kwzpack" ? RunPacker({"--help"}, dir.path()) : RunUnkwz({"--help"}, dir.path());
    EXPECT_EQ(help.exit_code, 0);
    const std::string page = AsString(ReadBytes(std::string(UNKWZ_SOURCE_DIR) + "/doc/" + p.name + ".1.in"));
    ASSERT_FALSE(page.empty());
    std::vector<std::string> options = shared;
    options.insert(options.end(), p.own.begin(), p.own.end());
    for (const std::string &option : options) {
      EXPECT_NE(help.out.find(option), std::string::npos) << option;
      std::string roff;  // in roff a hyphen is written \-
      for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find(roff), std::string::npos) << option;
    }
    const size_t see_also = page.find(".SH SEE ALSO");
    ASSERT_NE(see_also, std::string::npos);
    EXPECT_NE(page.find(std::string(".BR ") + p.other + " (1)", see_also), std::string::npos);
  }
}
}  // namespace

}  // namespace unkwz
