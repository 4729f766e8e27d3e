// SPDX-License-Identifier: Zlib
// unkwz.exe and kwzpack.exe as Windows has them: names outside ASCII in
// UTF-16, drive letters, "\\?\" and long paths, both separators, the NUL
// device, the read-only attribute and file times, Ctrl-Break, and command
// lines quoted as CreateProcessW passes them on.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"
#include "support/corpus_files.h"
#include "tools/cli_harness.h"

namespace unkwz {
namespace {
std::filesystem::path FsPath(const std::string &utf8) { return std::u8string(utf8.begin(), utf8.end()); }
std::wstring Wide(const std::string &utf8) { return FsPath(utf8).wstring(); }

// The backslash form of a path the tests build with slashes.
std::string Backslashed(std::string path) {
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

// Real KWZ files of the independent encoder, one per written format.
const char *const kCorpusKwz[] = {
    "kwz/lossless/test-dev_cases_it_Bidi-Loops.it.kwz",
    "kwz/lossless/test-dev_cases_mod_DelayBreak.mod.kwz",
    "kwz/lossless/test-dev_cases_s3m_NOP.s3m.kwz",
    "kwz/lossless/test-dev_cases_xm_Pickup.xm.kwz",
};

TEST(CliWindows, AFolderTreeWithNamesOutsideAsciiIsRebuiltAndKept) {
  ScratchDir dir;
  // Latin, Cyrillic, CJK and a character outside the BMP (a UTF-16 pair).
  const std::vector<std::string> folders = {"Müsik", "Müsik/Сборник", "Müsik/Сборник/日本の曲 \xF0\x9F\x8E\xB5"};
  for (const std::string &folder : folders) ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0) << folder;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;  // path below Müsik, its bytes
  for (size_t i = 0; i < std::size(kCorpusKwz); ++i) {
    const std::string below = folders[i % folders.size()].substr(std::string("Müsik").size());
    const std::string name = (below.empty() ? "" : below.substr(1) + "/") + "Lied " + std::to_string(i) + " ñ.kwz";
    inputs.push_back({name, ReadCorpusFile(kCorpusKwz[i])});
    ASSERT_FALSE(inputs.back().second.empty()) << kCorpusKwz[i];
    WriteBytes(dir / ("Müsik/" + name), inputs.back().second);
  }
  const CliRun run = RunUnkwz({"-v", "-r", "-d", "Ausgabe ✓", "Müsik"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Messages carry the names as UTF-8, as on every other system.
  EXPECT_NE(run.err.find("日本の曲 \xF0\x9F\x8E\xB5"), std::string::npos) << run.err;
  const char *const kExtensions[] = {".it", ".mod", ".s3m", ".xm"};
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string module = inputs[i].first;
    module.replace(module.size() - 4, 4, kExtensions[i]);
    EXPECT_EQ(ReadBytes(dir / ("Ausgabe ✓/" + module)), LibraryModule(inputs[i].second)) << module;
  }
  EXPECT_EQ(ListDir(dir / "Ausgabe ✓"), (std::vector<std::string>{"Lied 0 ñ.it", "Lied 3 ñ.xm", "Сборник"}));

  // The same batch named with backslashes (and a trailing one) gives the same tree.
  const CliRun again = RunUnkwz({"-q", "-r", "-d", "Zweite\\Ausgabe", "Müsik\\"}, dir.path());
  ASSERT_EQ(again.exit_code, 0) << again.err;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string module = inputs[i].first;
    module.replace(module.size() - 4, 4, kExtensions[i]);
    EXPECT_EQ(ReadBytes(dir / ("Zweite/Ausgabe/" + module)), ReadBytes(dir / ("Ausgabe ✓/" + module))) << module;
  }
}

TEST(CliWindows, KwzpackWritesWhatThePackerMakes) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "Módulos").c_str(), 0755), 0);
  const char *const kModules[] = {"test-dev_cases_xm_Pickup.xm", "test-dev_cases_it_Bidi-Loops.it",
                                  "test-dev_cases_s3m_NOP.s3m", "test-dev_cases_mod_DelayBreak.mod",
                                  "test-dev_data_TEMPO.MTM"};
  for (const char *name : kModules) {
    const std::vector<uint8_t> module = ReadCorpusFile(std::string("modules/") + name);
    ASSERT_FALSE(module.empty()) << name;
    WriteBytes(dir / ("Módulos/" + std::string(name)), module);
    const CliRun run = RunPacker({"-q", "Módulos\\" + std::string(name)}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << name << ": " << run.err;
    // The writing side in this process, with kwzpack's defaults: the bytes
    // of a Linux kwzpack, whose tests compare it with the same function.
    ModuleReadResult read = ReadModule(module.data(), static_cast<uint32_t>(module.size()));
    ASSERT_NE(read.song, nullptr) << read.error;
    const std::vector<uint8_t> expected = PackModuleSong(*read.song, ModulePackOptions{}, read.report);
    FreeSong(read.song);
    EXPECT_EQ(ReadBytes(dir / ("Módulos/" + std::string(name) + ".kwz")), expected) << name;
  }
}

TEST(CliWindows, DrivesLongPathsAndBothSeparatorsArePaths) {
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kIt);
  const std::vector<uint8_t> module = LibraryModule(kwz);
  const std::string absolute = Backslashed(dir.path());
  ASSERT_EQ(absolute.substr(1, 2), ":\\") << "the scratch folder is on a drive";
  WriteBytes(dir / "song.kwz", kwz);

  // "C:\...\song.kwz" from another folder: the module goes next to it.
  const CliRun drive = RunUnkwz({absolute + "\\song.kwz"}, "C:\\");
  ASSERT_EQ(drive.exit_code, 0) << drive.err;
  EXPECT_EQ(ReadBytes(dir / "song.it"), module);
  // "\\?\C:\..." into a folder named the same way.
  const CliRun prefixed = RunUnkwz({"-d", "\\\\?\\" + absolute + "\\out", "\\\\?\\" + absolute + "\\song.kwz"}, "C:\\");
  ASSERT_EQ(prefixed.exit_code, 0) << prefixed.err;
  EXPECT_EQ(ReadBytes(dir / "out/song.it"), module);

  // A folder far beyond MAX_PATH (260), reached by a relative path.
  std::string deep;
  while (absolute.size() + deep.size() < 400) deep += (deep.empty() ? "" : "/") + std::string(60, 'd');
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directories(FsPath("\\\\?\\" + absolute + "\\" + Backslashed(deep)), error))
      << error.message();
  WriteBytes("\\\\?\\" + absolute + "\\" + Backslashed(deep) + "\\song.kwz", kwz);
  const CliRun longer = RunUnkwz({"-r", "-d", deep + "/rebuilt", deep}, dir.path());
  ASSERT_EQ(longer.exit_code, 0) << longer.err;
  EXPECT_EQ(ReadBytes("\\\\?\\" + absolute + "\\" + Backslashed(deep) + "\\rebuilt\\song.it"), module);
  const CliRun packed = RunPacker({"-q", "-o", deep + "/again.kwz", deep + "/rebuilt/song.it"}, dir.path());
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_TRUE(Exists("\\\\?\\" + absolute + "\\" + Backslashed(deep) + "\\again.kwz"));
}

TEST(CliWindows, TheNulDeviceIsWrittenIntoAndNeverReplaced) {
  ScratchDir dir;
  WriteBytes(dir / "song.kwz", DemoKwz(ModuleFormat::kXm));
  WriteBytes(dir / "song.mod", ReadCorpusFile("modules/test-dev_cases_mod_DelayBreak.mod"));
  // No -f: a device is not a file a module would replace.
  for (const char *device : {"NUL", "nul", "\\\\.\\NUL"}) {
    const CliRun run = RunUnkwz({"-o", device, "song.kwz"}, dir.path());
    EXPECT_EQ(run.exit_code, 0) << device << ": " << run.err;
    EXPECT_EQ(run.err, "") << device;
    const CliRun pack = RunPacker({"-q", "-o", device, "song.mod"}, dir.path());
    EXPECT_EQ(pack.exit_code, 0) << device << ": " << pack.err;
  }
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"song.kwz", "song.mod"}));
}

TEST(CliWindows, TheModuleKeepsTheReadOnlyAttributeAndTheTimes) {
  ScratchDir dir;
  WriteBytes(dir / "kept.kwz", DemoKwz(ModuleFormat::kMod));
  WriteBytes(dir / "plain.kwz", DemoKwz(ModuleFormat::kS3m));
  const std::wstring kept = Wide(dir / "kept.kwz");
  // 2009-02-13 23:31:30.0000005 UTC, in 100 ns from 1601.
  const uint64_t ticks = 1234567890ull * 10000000 + 5 + 116444736000000000ull;
  const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  {
    const HANDLE file = CreateFileW(kept.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &when));
    CloseHandle(file);
  }
  ASSERT_TRUE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY));
  const CliRun run = RunUnkwz({"kept.kwz", "plain.kwz"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  WIN32_FILE_ATTRIBUTE_DATA module;
  ASSERT_TRUE(GetFileAttributesExW(Wide(dir / "kept.mod").c_str(), GetFileExInfoStandard, &module));
  EXPECT_NE(module.dwFileAttributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(module.ftLastWriteTime.dwLowDateTime, when.dwLowDateTime);
  EXPECT_EQ(module.ftLastWriteTime.dwHighDateTime, when.dwHighDateTime);
  ASSERT_TRUE(GetFileAttributesExW(Wide(dir / "plain.s3m").c_str(), GetFileExInfoStandard, &module));
  EXPECT_EQ(module.dwFileAttributes & FILE_ATTRIBUTE_READONLY, 0u);
  // The scratch folder is removed with everything in it.
  SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW(Wide(dir / "kept.mod").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Ctrl-C or Ctrl-Break in the middle of a batch: the temporary files of
// the modules being written are removed, those written are whole, and the
// status is the one Windows gives a program that Ctrl-C ends.
class CliInterrupt : public testing::TestWithParam<DWORD> {};

TEST_P(CliInterrupt, EndsABatchAndLeavesOnlyCompleteModules) {
  // The event travels through a console, and wine gives a program one only
  // when it runs on a terminal: tests/CMakeLists.txt runs this test once
  // more through `script`, with UNKWZ_NEEDS_CONSOLE set.
  if (GetConsoleWindow() == nullptr) {
    if (std::getenv("UNKWZ_NEEDS_CONSOLE") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console: wine gives one only to a program on a terminal";
  }
  if (GetParam() == CTRL_BREAK_EVENT && !CliProcess::SendConsoleEvent(CTRL_BREAK_EVENT))
    GTEST_SKIP() << "wine cannot send Ctrl-Break (error " << GetLastError() << ")";
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kIt);
  const std::vector<uint8_t> module = LibraryModule(kwz);
  std::vector<std::string> args = {"-q", "-j4", "-d", "out"};
  // Enough for a few seconds of work, so that the batch is stopped in the
  // middle even on a fast machine.
  constexpr int kFiles = 1000;
  WriteKwzBatch(dir.path(), kwz, kFiles, args);
  CliProcess process(args, dir.path());
  // Modules appear only after the handler is set up.
  for (int attempt = 0; attempt < 3000 && ListDir(dir / "out").size() < 3; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(CliProcess::SendConsoleEvent(GetParam())) << GetLastError();
  const CliRun run = process.Finish();
  EXPECT_EQ(static_cast<DWORD>(run.exit_code), static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << run.err;
  const std::vector<std::string> left = ListDir(dir / "out");
  EXPECT_LT(left.size(), static_cast<size_t>(kFiles)) << "the batch was not interrupted";
  for (const std::string &name : left) {
    EXPECT_EQ(name.find(".unkwz."), std::string::npos) << "temporary file left: " << name;
    EXPECT_EQ(ReadBytes(dir / ("out/" + name)), module) << name << " is not complete";
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliInterrupt, testing::Values(DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}),
                         [](const testing::TestParamInfo<DWORD> &info) {
                           return std::string(info.param == CTRL_C_EVENT ? "CtrlC" : "CtrlBreak");
                         });

// Windows has no SIGPIPE: a write to a pipe without a reader fails, and
// the program ends as quietly as it does elsewhere, with the status a
// POSIX shell shows for a program that SIGPIPE ended.
TEST(CliWindows, AClosedPipeEndsTheProgramQuietly) {
  ScratchDir dir;
  WriteBytes(dir / "a.kwz", DemoKwz(ModuleFormat::kIt));
  const CliRun run = RunUnkwzIntoAClosedPipe({"-c", "a.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 128 + 13);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.kwz"});
}

// No Windows shell expands "*.kwz": the programs do, as the C runtime would.
TEST(CliWindows, WildcardsAreExpandedInNameOrder) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  const std::vector<uint8_t> b = DemoKwz(ModuleFormat::kXm), a = DemoKwz(ModuleFormat::kMod, 1);
  WriteBytes(dir / "sub/b.kwz", b);
  WriteBytes(dir / "sub/a.KWZ", a);
  WriteBytes(dir / "sub/notes.txt", {'x'});
  const CliRun run = RunUnkwz({"-v", "sub\\*.kwz"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "sub/a.mod"), LibraryModule(a));
  EXPECT_EQ(ReadBytes(dir / "sub/b.xm"), LibraryModule(b));
  EXPECT_LT(run.err.find("sub\\a.KWZ"), run.err.find("sub\\b.kwz")) << run.err;
  // One character; and a pattern that matches nothing is a name like any other.
  const CliRun one = RunPacker({"-q", "-o", "one.kwz", "sub/?.xm"}, dir.path());
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_TRUE(Exists(dir / "one.kwz"));
  const CliRun none = RunUnkwz({"*.none"}, dir.path());
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "unkwz: *.none: cannot read: No such file or directory\n");
}

// What CommandLineToArgvW, as the programs read their arguments, makes of
// the harness's quoting: every argument comes back as it was.
TEST(CliWindows, QuotedCommandLinesComeBackWhole) {
  const std::vector<std::string> args = {
      "plain", "", "two words", "tab\there", "ends in \\", "\\\\server\\share\\", "say \"hi\"", "\\\"", "a\\\\b",
      "C:\\Program Files\\", "-", "--", "ünï \xF0\x9F\x8E\xB5"};
  std::vector<std::string> line = {"program.exe"};
  line.insert(line.end(), args.begin(), args.end());
  int count = 0;
  wchar_t **parsed = CommandLineToArgvW(Wide(WindowsCommandLine(line)).c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  ASSERT_EQ(count, static_cast<int>(line.size())) << WindowsCommandLine(line);
  for (int i = 1; i < count; ++i) EXPECT_EQ(std::wstring(parsed[i]), Wide(line[static_cast<size_t>(i)])) << i;
  LocalFree(parsed);

  // And through the program: a name with spaces, a folder ending in a backslash.
  ScratchDir dir;
  const std::vector<uint8_t> kwz = DemoKwz(ModuleFormat::kMtm);
  WriteBytes(dir / "my song.kwz", kwz);
  const CliRun run = RunUnkwz({"-d", "out dir\\", "my song.kwz"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "out dir/my song.mtm"), LibraryModule(kwz));
}
}  // namespace
}  // namespace unkwz
#endif
