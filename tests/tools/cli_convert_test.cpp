// SPDX-License-Identifier: Zlib
// The unkwz program converting single files: where the output goes, what it
// holds, and that nothing existing is lost.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "tools/cli_harness.h"
#include "unkwz.h"

namespace unkwz {
namespace {
// Only the files a test expects may be left in its folder: no temporary
// file, no partial output.
void ExpectFolderHolds(const std::string &folder, std::vector<std::string> names) {
  // ListDir returns its names sorted, so the expected ones are sorted as well; the parameter is
  // taken by value for that, and callers may list names in any order. Comparing whole vectors
  // catches a missing file as well as an extra one.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListDir(folder), names);
}

// The test writes a demo KWZ of this format under the input name and expects the module under the
// output name, both inside one scratch folder.
struct NamingCase {
  const char *input;
  ModuleFormat format;
  const char *output;
};

// The .kwz extension, in any case, gives way to the format's; any other name
// keeps all it has and gets the extension appended.
const NamingCase kNamingCases[] = {
    {"song.kwz", ModuleFormat::kMod, "song.mod"},
    {"Tune.KWZ", ModuleFormat::kIt, "Tune.it"},
    {"mixed.Kwz", ModuleFormat::kXm, "mixed.xm"},
    {"noextension", ModuleFormat::kS3m, "noextension.s3m"},
    {"a.kwz.bak", ModuleFormat::kMtm, "a.kwz.bak.mtm"},
    {"packed.mod", ModuleFormat::kMod, "packed.mod.mod"},
    {".kwz", ModuleFormat::kIt, ".kwz.it"},
    // The format's extension before ".kwz" is not doubled, in any case, as
    // "x.tar.gz" gives "x.tar"; another one is kept and appended to.
    {"name.it.kwz", ModuleFormat::kIt, "name.it"},
    {"Loud.XM.KWZ", ModuleFormat::kXm, "Loud.XM"},
    {"odd.mod.kwz", ModuleFormat::kIt, "odd.mod.it"},
};

class NamingTest : public testing::TestWithParam<NamingCase> {};

// The expected module is decoded by the library in the test process from the same bytes, so the
// program is held to the library's result and no module has to be stored with the tests.
TEST_P(NamingTest, WritesTheLibrarysModuleNextToTheInput) {
  const NamingCase &c = GetParam();
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(c.format);
  WriteBytes(dir / c.input, kwz);

  const CliRun run = RunUnkwz({c.input}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadBytes(dir / c.output), LibraryModule(kwz));
  EXPECT_EQ(ReadBytes(dir / c.input), kwz) << "the input was changed";
  ExpectFolderHolds(dir.path(), {c.input, c.output});
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "name.it.kwz"
// becomes "name_it_kwz" and ".kwz" becomes "_kwz". The names must also be unique: two inputs that
// differ only in punctuation would clash. The cast is needed because isalnum is undefined for
// negative char values.
std::string CaseName(const testing::TestParamInfo<NamingCase> &info) {
  std::string name;
  for (const char c : std::string(info.param.input)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cli, NamingTest, testing::ValuesIn(kNamingCases), CaseName);

TEST(CliConvert, AnInputInAnotherFolderIsConvertedThere) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kIt);
  WriteBytes(dir / "sub/x.kwz", kwz);
  // The program runs in the parent of "sub", so a module written to the working folder instead of
  // next to its input would show up in the listing below.
  const CliRun run = RunUnkwz({"sub/x.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "sub/x.it"), LibraryModule(kwz));
  ExpectFolderHolds(dir.path(), {"sub"});
}

TEST(CliConvert, TheNewFileHasTheUsualMode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits; the read-only attribute is tested in cli_windows_test.cpp";
#else
  // mkstemp makes 0600; the module gets 0666 less the umask, like any new file.
  ScratchDir dir;
  WriteBytes(dir / "x.kwz", DemoKwz(ModuleFormat::kMod));
  // The umask can only be read by setting it, so the second call puts the old value back at once.
  // The child inherits it: with a umask of 022 the module's mode must be 0666 & ~022 = 0644.
  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(RunUnkwz({"x.kwz"}, dir.path()).exit_code, 0);
  struct stat info;
  ASSERT_EQ(stat((dir / "x.mod").c_str(), &info), 0);
  // st_mode also holds the file type; the 0777 keeps just the permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
#endif
}

TEST(CliConvert, StandardInputGoesToStandardOutput) {
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kMod);
  const std::string expected = AsString(LibraryModule(kwz));
  // No argument at all means the same as "-": read standard input. There is no input name to
  // derive an output name from, so the module goes to standard output.
  for (const std::vector<std::string> &args : {std::vector<std::string>{"-"}, std::vector<std::string>{}}) {
    const CliRun run = RunUnkwz(args, dir.path(), AsString(kwz));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
  }
  ExpectFolderHolds(dir.path(), {});
}

TEST(CliConvert, StdoutOptionWritesNoFile) {
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kIt);
  WriteBytes(dir / "x.kwz", kwz);
  for (const char *option : {"-c", "--stdout"}) {
    const CliRun run = RunUnkwz({option, "x.kwz"}, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, AsString(LibraryModule(kwz)));
  }
  // Checked after both spellings have run, so neither of them may have left an x.it.
  ExpectFolderHolds(dir.path(), {"x.kwz"});
}

TEST(CliConvert, OutputOptionNamesTheFile) {
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kIt);
  WriteBytes(dir / "x.kwz", kwz);
  // The name is taken as given, whatever the format.
  EXPECT_EQ(RunUnkwz({"-o", "chosen.bin", "x.kwz"}, dir.path()).exit_code, 0);
  // The long option takes its value after "=" here; the short one above takes it from the next
  // argument.
  EXPECT_EQ(RunUnkwz({"--output=other", "x.kwz"}, dir.path()).exit_code, 0);
  EXPECT_EQ(ReadBytes(dir / "chosen.bin"), LibraryModule(kwz));
  EXPECT_EQ(ReadBytes(dir / "other"), LibraryModule(kwz));
  ExpectFolderHolds(dir.path(), {"chosen.bin", "other", "x.kwz"});

  // From standard input to a named file, and "-o -" to standard output.
  EXPECT_EQ(RunUnkwz({"-o", "from-stdin.it", "-"}, dir.path(), AsString(kwz)).exit_code, 0);
  EXPECT_EQ(ReadBytes(dir / "from-stdin.it"), LibraryModule(kwz));
  const CliRun dash = RunUnkwz({"-o", "-", "x.kwz"}, dir.path());
  EXPECT_EQ(dash.out, AsString(LibraryModule(kwz)));
}

TEST(CliConvert, OutputDirReceivesEveryModule) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  const std::vector<uint8_t> mod = DemoKwz(ModuleFormat::kMod);
  const std::vector<uint8_t> it = DemoKwz(ModuleFormat::kIt);
  WriteBytes(dir / "a.kwz", mod);
  ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
  WriteBytes(dir / "in/b.kwz", it);
  // The two inputs differ in format and in folder. Each module gets the extension of its own
  // format, and of "in/b.kwz" only the last part of the path is kept: the result is out/b.it, not
  // out/in/b.it.
  const CliRun run = RunUnkwz({"-d", "out", "a.kwz", "in/b.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ExpectFolderHolds(dir / "out", {"a.mod", "b.it"});
  EXPECT_EQ(ReadBytes(dir / "out/a.mod"), LibraryModule(mod));
  EXPECT_EQ(ReadBytes(dir / "out/b.it"), LibraryModule(it));
  // With -d nothing is written beside the input.
  ExpectFolderHolds(dir / "in", {"b.kwz"});
}

TEST(CliConvert, SkipSamplesPassesTheFlag) {
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kIt);
  WriteBytes(dir / "x.kwz", kwz);
  const CliRun run = RunUnkwz({"--skip-samples", "-c", "x.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The library is given the same flag, so this compares two decodes without samples, not a full
  // module with a reduced one.
  EXPECT_EQ(run.out, AsString(LibraryModule(kwz, UNKWZ_SKIP_SAMPLES)));
}

TEST(CliConvert, AnExistingFileIsKeptUnlessForced) {
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kMod);
  WriteBytes(dir / "song.kwz", kwz);
  // These four bytes are no module, so a replaced or partly overwritten file cannot compare equal
  // to them.
  const std::vector<uint8_t> precious = {'m', 'i', 'n', 'e'};
  WriteBytes(dir / "song.mod", precious);

  const CliRun refused = RunUnkwz({"song.kwz"}, dir.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "unkwz: song.kwz: song.mod exists already (use -f to replace it, -n to skip it)\n");
  EXPECT_EQ(ReadBytes(dir / "song.mod"), precious);
  ExpectFolderHolds(dir.path(), {"song.kwz", "song.mod"});

  // Naming the existing file with -o does not count as permission to replace it; that takes -f.
  const CliRun named = RunUnkwz({"-o", "song.mod", "song.kwz"}, dir.path());
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_EQ(ReadBytes(dir / "song.mod"), precious);

  for (const char *force : {"-f", "--force"}) {
    // The old content is put back before each round. Otherwise the second spelling would find the
    // finished module from the first and pass without replacing anything.
    WriteBytes(dir / "song.mod", precious);
    const CliRun forced = RunUnkwz({force, "song.kwz"}, dir.path());
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(ReadBytes(dir / "song.mod"), LibraryModule(kwz));
  }
  ExpectFolderHolds(dir.path(), {"song.kwz", "song.mod"});
}

TEST(CliConvert, ForceNeverReplacesAnInput) {
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kMod);
  WriteBytes(dir / "song.kwz", kwz);
  // Here -o points the output at the input itself, and -f would normally allow the replacement.
  // The input has to win over both.
  const CliRun run = RunUnkwz({"-f", "-o", "song.kwz", "song.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "unkwz: song.kwz: the output song.kwz is an input; it is never replaced\n");
  EXPECT_EQ(ReadBytes(dir / "song.kwz"), kwz);

  // Another input of the same run is just as safe: "a.kwz" would become
  // "a.mod", which is itself a KWZ file being converted.
  WriteBytes(dir / "a.kwz", kwz);
  WriteBytes(dir / "a.mod", kwz);
  // a.mod comes after a.kwz on the command line, so inputs named later count too. The refusal
  // concerns a.kwz alone: a.mod is still converted, to a.mod.mod, while the exit status stays 1.
  // The message appears in spite of -q.
  const CliRun batch = RunUnkwz({"-f", "-q", "a.kwz", "a.mod"}, dir.path());
  EXPECT_EQ(batch.exit_code, 1);
  EXPECT_EQ(batch.err, "unkwz: a.kwz: the output a.mod is an input; it is never replaced\n");
  EXPECT_EQ(ReadBytes(dir / "a.mod"), kwz);
  EXPECT_EQ(ReadBytes(dir / "a.mod.mod"), LibraryModule(kwz));
}

TEST(CliConvert, AFailedWriteLeavesNothing) {
  ScratchDir dir;
  WriteBytes(dir / "x.kwz", DemoKwz(ModuleFormat::kMod));
  // The folder "missing" does not exist and is not created for the output. The message ends with
  // the system's text for that error, and the listing shows that no temporary file stayed behind
  // in the working folder.
  const CliRun run = RunUnkwz({"-o", "missing/x.mod", "x.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "unkwz: x.kwz: cannot write missing/x.mod: No such file or directory\n");
  ExpectFolderHolds(dir.path(), {"x.kwz"});
}
}  // namespace

}  // namespace unkwz
