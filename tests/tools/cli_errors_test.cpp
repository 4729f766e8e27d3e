// SPDX-License-Identifier: Zlib
// The unkwz program's messages and exit status: usage errors, files it
// cannot take, --version and --help.
#include <gtest/gtest.h>

#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "tools/cli_harness.h"
#include "unkwz.h"

namespace unkwz {
namespace {
// The second and last line on standard error after a usage error.
const char *const kHint = "Try 'unkwz --help' for more information.\n";

struct UsageCase {
  // Becomes the test's name through the lambda below, so it must be unique and hold only letters,
  // digits and underscores.
  const char *label;
  std::vector<std::string> args;
  const char *message;  // the first line, after "unkwz: "
};

// The message quotes the option as the user could have typed it alone: in the bundle "-cx" the
// letter c is known, so only '-x' is reported. An option that lacks its value is named in the
// spelling used, short or long.
const UsageCase kUsageCases[] = {
    {"UnknownLongOption", {"--bogus", "x.kwz"}, "unknown option '--bogus'"},
    {"UnknownShortOption", {"-x", "x.kwz"}, "unknown option '-x'"},
    {"UnknownBundledOption", {"-cx", "x.kwz"}, "unknown option '-x'"},
    {"OutputWithoutValue", {"x.kwz", "-o"}, "option '-o' needs a value"},
    {"OutputDirWithoutValue", {"x.kwz", "--output-dir"}, "option '--output-dir' needs a value"},
    {"ValueForAFlag", {"--force=yes", "x.kwz"}, "option '--force' takes no value"},
    {"JobsNotANumber", {"-j", "many", "x.kwz"}, "option '-j' needs a number of threads from 0 to 256, not 'many'"},
    {"OutputWithTwoInputs", {"-o", "out.mod", "x.kwz", "y.kwz"}, "-o names one output, but there are 2 inputs; use -d DIR"},
    {"OutputAndStdout", {"-c", "-o", "out.mod", "x.kwz"}, "-o and -c both name the output; give one of them"},
    {"OutputDirAndStdout", {"-c", "-d", "out", "x.kwz"}, "-d and -c both name where the output goes; give one of them"},
    {"StdinTwice", {"-", "-"}, "standard input ('-') is given more than once"},
    {"TwoModes", {"-t", "-l", "x.kwz"}, "-i, -l and -t each say what to do; give one of them"},
    {"RemoveWithStdout", {"--rm", "-c", "x.kwz"},
     "--rm removes inputs whose modules are written to files; not with -c"},
    {"RemoveWithSilence", {"--rm", "--skip-samples", "x.kwz"},
     "--rm with --skip-samples would remove the only copy of the sounds"},
    {"MemoryLimitNotASize", {"--memory-limit=2X", "x.kwz"},
     "option '--memory-limit' needs a size such as 512M or 2G (binary units K, M, G, T), not '2X'"},
    {"MemoryLimitZero", {"--memory-limit", "0", "x.kwz"},
     "option '--memory-limit' needs a size such as 512M or 2G (binary units K, M, G, T), not '0'"},
};

class UsageTest : public testing::TestWithParam<UsageCase> {};

// Both inputs exist and are valid, so the command line is the only thing that can be wrong. Status
// 2 stands for a wrong command line; the file errors further down give 1.
TEST_P(UsageTest, ExitsWithTwoAndAHint) {
  ScratchDir dir;
  WriteBytes(dir / "x.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "y.kwz", DemoKwz(ModuleFormat::kMod));
  const CliRun run = RunUnkwz(GetParam().args, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  // The whole of standard error is compared, so an additional message or a second complaint about
  // the same command line fails the test.
  EXPECT_EQ(run.err, std::string("unkwz: ") + GetParam().message + "\n" + kHint);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"x.kwz", "y.kwz"})) << "a usage error wrote something";
}

INSTANTIATE_TEST_SUITE_P(Cli, UsageTest, testing::ValuesIn(kUsageCases),
                         [](const testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.label); });

TEST(CliErrors, VersionIsTheLibrarysInFourParts) {
  // 0x02040004: the bytes 02 04 00 04, most significant first.
  const uint32_t v = UNKWZ_GetVersion();
  const std::string from_library = std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
                                   std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
  // A literal on purpose: it pins the library's number itself, while the comparisons below only
  // check that the program repeats it. It has to be changed together with the library's version.
  ASSERT_EQ(from_library, "2.4.0.4");
  ScratchDir dir;
  for (const char *option : {"-V", "--version"}) {
    const CliRun run = RunUnkwz({option}, dir.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "unkwz " + from_library + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// Both the help test and the manual page test walk this list. A new option has to be added here,
// or neither test will notice that its description is missing.
const char *const kEveryLongOption[] = {
    "--output", "--output-dir", "--stdout", "--force", "--skip-existing", "--recursive", "--flat", "--jobs",
    "--info", "--list", "--test", "--json", "--strict", "--memory-limit", "--skip-samples", "--keep", "--rm",
    "--quiet", "--verbose", "--help", "--version"};

TEST(CliErrors, HelpGoesToStandardOutput) {
  ScratchDir dir;
  for (const char *option : {"-h", "--help"}) {
    const CliRun run = RunUnkwz({option}, dir.path());
    EXPECT_EQ(run.exit_code, 0);
    // rfind with position 0 can only match at the very start, so this asks whether the text begins
    // with the usage line.
    EXPECT_EQ(run.out.rfind("Usage: unkwz [OPTION]... [FILE]...\n", 0), 0u) << run.out;
    for (const char *mentioned : kEveryLongOption) EXPECT_NE(run.out.find(mentioned), std::string::npos) << mentioned;
    EXPECT_EQ(run.err, "");
  }
}

// The manual page describes every option that --help lists.
TEST(CliErrors, TheManualPageDescribesEveryOption) {
  // The page is read from the source tree, not from an installed copy. ReadBytes returns nothing
  // for a file it cannot open, so the check below stops the test early instead of reporting each
  // option as missing.
  const std::string page = AsString(ReadBytes(std::string(UNKWZ_SOURCE_DIR) + "/doc/unkwz.1.in"));
  ASSERT_FALSE(page.empty());
  for (std::string option : kEveryLongOption) {
    // In roff a hyphen is written \-.
    std::string roff;
    // "--skip-samples" is thus searched for as "\-\-skip\-samples". An option written with plain
    // hyphens in the page is not found.
    for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(roff), std::string::npos) << option;
  }
}

struct RefusedCase {
  const char *name;
  std::vector<uint8_t> bytes;
  const char *reason;
};

// The version is the fourth byte, right after the letters "KWZ". The rest stays a valid file, so
// the version alone is the reason for the refusal.
std::vector<uint8_t> WithVersion(uint8_t version) {
  std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kMod);
  kwz[3] = version;
  return kwz;
}

std::vector<uint8_t> CutInTheSongData() {
  // The container header (12 bytes) and a few packed bytes: the song data
  // cannot unpack to its stated size.
  std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kMod);
  // 20 bytes keep the 12 of the header and the first 8 of the packed song data.
  kwz.resize(20);
  return kwz;
}

TEST(CliErrors, FilesThatAreNotConvertedAreNamedWithTheReason) {
  const RefusedCase cases[] = {
      {"plain.kwz", {'h', 'e', 'l', 'l', 'o'}, "not a KWZ file"},
      {"empty.kwz", {}, "not a KWZ file"},
      {"v6.kwz", WithVersion(6), "KWZ version 6 is newer than this program knows (it reads versions 0 to 5)"},
      {"v255.kwz", WithVersion(255), "KWZ version 255 is newer than this program knows (it reads versions 0 to 5)"},
      {"cut.kwz", CutInTheSongData(), "damaged data: the song data does not unpack or is cut short"},
  };
  for (const RefusedCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The library refuses each of them too: 2 for the identity, 3 for damage.
    void *data = const_cast<uint8_t *>(c.bytes.data());
    uint32_t length = static_cast<uint32_t>(c.bytes.size());
    EXPECT_NE(UNKWZ_Decode(&data, &length, 0), 0);
    ScratchDir dir;
    WriteBytes(dir / c.name, c.bytes);
    const CliRun run = RunUnkwz({c.name}, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, std::string("unkwz: ") + c.name + ": " + c.reason + "\n");
    // The input is still there and no output, not even a partial one, has joined it.
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{c.name});
  }
}

TEST(CliErrors, AFileCutInItsSamplesIsConvertedWithAWarning) {
  // The sample data area comes last; the decode reads zeros where it is
  // missing and still succeeds, so the module is written.
  std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kMod);
  kwz.resize(kwz.size() - 100);
  // LibraryModule also checks that the library reports success, which is the premise of this test:
  // a cut in the samples is no decoding error.
  const std::vector<uint8_t> module = LibraryModule(kwz);
  ScratchDir dir;
  WriteBytes(dir / "cut.kwz", kwz);
  const CliRun run = RunUnkwz({"cut.kwz"}, dir.path());
  // A warning does not change the exit status, so scripts see this file as converted.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "unkwz: cut.kwz: warning: the file ends early; what is missing was rebuilt as zeros\n");
  EXPECT_EQ(ReadBytes(dir / "cut.mod"), module);
  // -q drops the warning, though it does not drop errors. The -c keeps this run away from the
  // cut.mod that the first one wrote, which would otherwise be refused as an existing file.
  const CliRun quiet = RunUnkwz({"-q", "-c", "cut.kwz"}, dir.path());
  EXPECT_EQ(quiet.err, "");
}

TEST(CliErrors, AMissingFileCannotBeRead) {
  ScratchDir dir;
  const CliRun run = RunUnkwz({"absent.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "unkwz: absent.kwz: cannot read: No such file or directory\n");
}

TEST(CliErrors, FourGibibytesAreRefusedUnread) {
  // A sparse file: its size says 2^32 bytes without any of them on disk.
  ScratchDir dir;
  const std::string path = dir / "huge.kwz";
#ifdef _WIN32
  WriteBytes(path, {'K', 'W', 'Z', 5});
  const bool sized = ResizeFile(path, 0x100000000LL);
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // The file starts like a real KWZ file, the three letters and version 5, so that its size is
  // what gets it refused and not its first bytes. The literal's closing zero is not written.
  ASSERT_EQ(write(fd, "KWZ\5", 4), 4);
  // 0x100000000 is 4294967296, one more than the largest length that the library's 32-bit
  // parameter can carry. A file system that cannot hold such a file makes the test skip.
  const bool sized = ftruncate(fd, 0x100000000LL) == 0;
  close(fd);
#endif
  if (!sized) GTEST_SKIP() << "no sparse file of 4 GiB here";
  const CliRun run = RunUnkwz({"huge.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "unkwz: huge.kwz: 4 GiB or larger: too large for a KWZ file\n");
}

TEST(CliErrors, ADirectoryWithoutRecursionIsSkipped) {
  ScratchDir dir;
  const CliRun run = RunUnkwz({"."}, dir.path());
  // A skipped folder is reported but is not a failure, so the status is 0 and not 1.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "unkwz: .: is a directory (use -r to convert the KWZ files inside), skipped\n");
}
}  // namespace

}  // namespace unkwz
