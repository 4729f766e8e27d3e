// SPDX-License-Identifier: Zlib
// The modes of the unkwz program that write no module (-t, -l), files that
// end early (--strict, the summary, --info), and the sizes a decode refuses:
// those no real module needs, and those over --memory-limit.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/cli_harness.h"
#include "tools/mini_json.h"

namespace unkwz {
namespace {
// Flags for OneSampleKwz. With this value each frame takes two bytes once decoded, so 16 Mi frames
// need a 32 MiB buffer.
constexpr uint16_t k16BitDelta = 0x2001;
constexpr uint16_t kLossy = 0x1000;

// Splits at each newline and drops whatever follows the last one: "a\nb" gives only "a". The line
// counts checked below therefore also require that the program ends its last line with a newline.
// Empty lines are kept.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// A parse failure is recorded with EXPECT_TRUE, since ASSERT macros need a function returning
// void. The test then goes on with whatever the value holds, so later checks may fail as a result.
Json Parsed(const std::string &line) {
  Json value;
  std::string error;
  EXPECT_TRUE(ParseJson(line, value, error)) << error << "\n" << line;
  return value;
}

TEST(CliModes, TestDecodesEverythingAndWritesNothing) {
  ScratchDir dir;
  WriteBytes(dir / "good.kwz", DemoKwz(ModuleFormat::kIt));
  std::vector<uint8_t> cut = DemoKwz(ModuleFormat::kMod);
  cut.resize(cut.size() - 100);
  WriteBytes(dir / "cut.kwz", cut);
  WriteBytes(dir / "bad.kwz", {'K', 'W', 'Z', 5, 0});

  const CliRun run = RunUnkwz({"-t", "-j1", "good.kwz", "cut.kwz", "bad.kwz"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"bad.kwz", "cut.kwz", "good.kwz"}));
  // A file cut short fails the test, as gzip -t fails one.
  EXPECT_NE(run.err.find("unkwz: cut.kwz: the file ends early (what is missing would be rebuilt as zeros); the test fails it\n"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("unkwz: 1 tested, 0 with warnings, 0 skipped, 2 failed (3 files; "), std::string::npos) << run.err;

  const CliRun good = RunUnkwz({"-t", "good.kwz"}, dir.path());
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(RunUnkwz({"-t", "cut.kwz"}, dir.path()).exit_code, 1);
  const CliRun strict = RunUnkwz({"-t", "--strict", "cut.kwz"}, dir.path());
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_NE(strict.err.find("cut.kwz: the file ends early"), std::string::npos) << strict.err;
  // A plain conversion keeps the module and warns; --strict refuses it.
  const CliRun warned = RunUnkwz({"-o", "kept.mod", "cut.kwz"}, dir.path());
  EXPECT_EQ(warned.exit_code, 0);
  EXPECT_NE(warned.err.find("cut.kwz: warning: the file ends early"), std::string::npos) << warned.err;
  ASSERT_EQ(unlink((dir / "kept.mod").c_str()), 0);
  const CliRun convert = RunUnkwz({"--strict", "cut.kwz"}, dir.path());
  EXPECT_EQ(convert.exit_code, 1);
  EXPECT_FALSE(Exists(dir / "cut.mod"));
}

TEST(CliModes, ListGivesOneLinePerFileAndTotals) {
  ScratchDir dir;
  const std::vector<uint8_t> it = DemoKwz(ModuleFormat::kIt);
  const std::vector<uint8_t> mod = DemoKwz(ModuleFormat::kMod);
  WriteBytes(dir / "a.kwz", it);
  WriteBytes(dir / "b.kwz", mod);
  const size_t it_module = LibraryModule(it).size();
  const size_t mod_module = LibraryModule(mod).size();

  const CliRun text = RunUnkwz({"-l", "a.kwz", "b.kwz"}, dir.path());
  EXPECT_EQ(text.exit_code, 0) << text.err;
  const std::vector<std::string> lines = Lines(text.out);
  // A heading, one line for each of the two files, and the totals.
  ASSERT_EQ(lines.size(), 4u) << text.out;
  EXPECT_NE(lines[0].find("module bytes"), std::string::npos);
  // Sizes are the input's and those of the module a conversion writes.
  EXPECT_EQ(lines[1].rfind(std::string(12 - std::to_string(it.size()).size(), ' ') + std::to_string(it.size()), 0), 0u)
      << lines[1];
  // The leading space stops a longer number with the same last digits from matching. The format
  // name is right-aligned in eight columns: six spaces before IT, five before MOD.
  EXPECT_NE(lines[1].find(" " + std::to_string(it_module) + "      IT "), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 7), "  a.kwz");
  EXPECT_NE(lines[2].find(" " + std::to_string(mod_module) + "     MOD "), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(std::to_string(it.size() + mod.size())), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find(std::to_string(it_module + mod_module)), std::string::npos) << lines[3];
  EXPECT_EQ(lines[3].substr(lines[3].size() - 7), "2 files");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a.kwz", "b.kwz"}));

  // The damaged file stands between two good ones, to check that the listing goes on after a
  // failure.
  WriteBytes(dir / "bad.kwz", {'K', 'W', 'Z', 9});
  const CliRun json = RunUnkwz({"-l", "--json", "a.kwz", "bad.kwz", "b.kwz"}, dir.path());
  EXPECT_EQ(json.exit_code, 1);
  const std::vector<std::string> records = Lines(json.out);
  // A file that fails still gets its own record, in the order of the arguments, so b.kwz is at
  // index 2.
  ASSERT_EQ(records.size(), 3u) << json.out;
  Json first = Parsed(records[0]);
  EXPECT_EQ(first["file"].text, "a.kwz");
  EXPECT_EQ(first["kwz_bytes"].number, static_cast<int64_t>(it.size()));
  EXPECT_EQ(first["module_bytes"].number, static_cast<int64_t>(it_module));
  EXPECT_EQ(first["format"].text, "IT");
  // The kind is checked too, so that the false below has to come from a real JSON boolean.
  EXPECT_EQ(first["truncated"].kind, Json::Kind::kBool);
  EXPECT_FALSE(first["truncated"].boolean);
  EXPECT_EQ(Parsed(records[1])["error"].text, "KWZ version 9 is newer than this program knows (it reads versions 0 to 5)");
  EXPECT_EQ(Parsed(records[2])["format"].text, "MOD");
}

TEST(CliModes, AFileThatEndsEarlyIsMarkedInInfo) {
  ScratchDir dir;
  std::vector<uint8_t> cut = DemoKwz(ModuleFormat::kXm);
  cut.resize(cut.size() - 50);
  WriteBytes(dir / "cut.kwz", cut);
  WriteBytes(dir / "whole.kwz", DemoKwz(ModuleFormat::kXm));
  const CliRun run = RunUnkwz({"--json", "cut.kwz", "whole.kwz"}, dir.path());
  // Without --strict an early end is reported but does not change the exit status.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> records = Lines(run.out);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(Parsed(records[0])["truncated"].boolean);
  EXPECT_EQ(Parsed(records[1])["truncated"].kind, Json::Kind::kBool);
  EXPECT_FALSE(Parsed(records[1])["truncated"].boolean);
  const CliRun text = RunUnkwz({"-i", "cut.kwz"}, dir.path());
  EXPECT_NE(text.out.find("  truncated:   the file ends early"), std::string::npos) << text.out;
}

TEST(CliModes, ASizeTheDecoderRefusesIsNamed) {
  ScratchDir dir;
  // 2^30 16-bit frames: a buffer of 2 GiB from 480 bytes.
  WriteBytes(dir / "huge.kwz", OneSampleKwz(0x40000000u, k16BitDelta, 1, {0}));
  for (const char *mode : {"-t", "-c"}) {
    const CliRun run = RunUnkwz({mode, "huge.kwz"}, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    // The whole of standard error is compared, so any extra line, such as a summary, would fail
    // here.
    EXPECT_EQ(run.err,
              "unkwz: huge.kwz: the file is damaged or hostile: it asks for a buffer of 2147483648 bytes "
              "(2.0 GiB), over the limit of 2 GiB\n");
    // This matters for -c: the refusal has to come before any byte of the module is written.
    EXPECT_EQ(run.out, "");
  }
}

TEST(CliModes, TheMemoryLimitStopsADecodeThatWouldPassIt) {
  ScratchDir dir;
  // 16 Mi frames of 16 bits: 32 MiB for the buffer and as much again for
  // the module, from a few hundred bytes.
  WriteBytes(dir / "big.kwz", OneSampleKwz(16u << 20, k16BitDelta, 1, {0}));
  // 16M is 16 * 1048576 = 16777216 bytes, half of what the sample buffer alone needs.
  const CliRun refused = RunUnkwz({"-t", "--memory-limit", "16M", "big.kwz"}, dir.path());
  EXPECT_EQ(refused.exit_code, 1);
  // The song data and the sample buffer: 32 MiB and a few hundred bytes.
  EXPECT_NE(refused.err.find("big.kwz: its decode asks for at least 335548"), std::string::npos) << refused.err;
  // The buffer is 33554432 bytes, so the digits matched above leave room for 368 to 467 bytes of
  // song data.
  EXPECT_NE(refused.err.find(" bytes (32.0 MiB), over the limit of 16777216 bytes (16.0 MiB) (--memory-limit)\n"),
            std::string::npos)
      << refused.err;
  // The module counts too: room for the buffer alone is not enough.
  const CliRun module = RunUnkwz({"-t", "--memory-limit=40MiB", "big.kwz"}, dir.path());
  EXPECT_EQ(module.exit_code, 1);
  EXPECT_NE(module.err.find("over the limit of 41943040 bytes"), std::string::npos) << module.err;
  const CliRun enough = RunUnkwz({"-t", "--memory-limit", "1G", "big.kwz"}, dir.path());
  EXPECT_EQ(enough.exit_code, 0) << enough.err;
  const CliRun bad = RunUnkwz({"-t", "--memory-limit", "lots", "big.kwz"}, dir.path());
  // A limit that cannot be read is a usage error, status 2, unlike the 1 of a file that fails.
  EXPECT_EQ(bad.exit_code, 2);
}

// The four bytes "OggS" at the block decide between Vorbis and the MPEG
// path; --json shows the loader's decision.
TEST(CliModes, ALossyBlockIsVorbisOnlyWithTheWholeOggCapture) {
  ScratchDir dir;
  struct Case {
    std::vector<uint8_t> area;
    const char *storage;
  };
  const Case cases[] = {
      {{'O', 'g', 'g', 'S', 0, 0, 0, 0}, "vorbis"},
      {{'O', 'g', 'g', 'X', 0, 0, 0, 0}, "mpeg"},
      {{'x', 'O', 'g', 'g', 'S', 0, 0, 0}, "mpeg"},
      {{'O', 'g', 'g'}, "mpeg"},  // the file ends inside the capture
  };
  for (const Case &c : cases) {
    // The block length follows the area, so in the last case it is 3 and no fourth byte exists to
    // compare.
    WriteBytes(dir / "lossy.kwz", OneSampleKwz(100, kLossy, static_cast<uint32_t>(c.area.size()), c.area));
    const CliRun run = RunUnkwz({"--json", "lossy.kwz"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The closing quote is part of the match, so the storage name has to be exactly this one.
    EXPECT_NE(run.out.find(std::string("\"storage\":\"") + c.storage + "\""), std::string::npos) << run.out;
  }
}
}  // namespace

}  // namespace unkwz
