// SPDX-License-Identifier: Zlib
// The programs' safe output, called directly: every way of giving a new
// file its name (forced one by one, so that the fallbacks run here too)
// writes the bytes whole, keeps a file that is already under the name unless
// told to replace it, and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "safe_output.h"
#include "tools/cli_harness.h"

namespace unkwz {
namespace {
struct Way {
  NamingWay way;
  const char *name;
};

#ifdef _WIN32
const Way kWays[] = {{NamingWay::kBest, "MoveFileExW"}};
const char *const kDevice = "NUL";
#else
const Way kWays[] = {{NamingWay::kBest, "Anonymous"},
                     {NamingWay::kNamedTemporary, "NamedTemporary"},
                     {NamingWay::kHardLink, "HardLink"},
                     {NamingWay::kClaimedName, "ClaimedName"}};
const char *const kDevice = "/dev/null";
#endif

class SafeOutput : public testing::TestWithParam<Way> {
 protected:
  void SetUp() override { ForceNamingWayForTesting(GetParam().way); }
  void TearDown() override { ForceNamingWayForTesting(NamingWay::kBest); }

  WriteOutcome Write(const std::string &name, const std::vector<uint8_t> &bytes, bool replace,
                     const FileLook &look = {}) {
    return WriteFileSafely(dir_ / name, bytes.data(), bytes.size(), replace, look);
  }
  ScratchDir dir_;
};

// Large enough to need more than one write() on a pipe-sized buffer.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return bytes;
}

TEST_P(SafeOutput, ANewFileHoldsEveryByteAndNothingElseIsLeft) {
  const std::vector<uint8_t> bytes = Pattern(300000, 1);
  const WriteOutcome outcome = Write("new.mod", bytes, false);
  ASSERT_EQ(outcome.error, WriteError::kNone) << outcome.error_number;
  EXPECT_EQ(ReadBytes(dir_ / "new.mod"), bytes);
  const WriteOutcome empty = Write("empty.mod", {}, false);
  ASSERT_EQ(empty.error, WriteError::kNone) << empty.error_number;
  EXPECT_TRUE(Exists(dir_ / "empty.mod"));
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"empty.mod", "new.mod"}));
}

// The file under the name may have come after the caller looked: only the
// write itself can keep it, and it must, whatever the way.
TEST_P(SafeOutput, AFileUnderTheNameIsKeptUnlessReplacing) {
  const std::vector<uint8_t> old_bytes = Pattern(5000, 2), new_bytes = Pattern(7000, 3);
  WriteBytes(dir_ / "song.it", old_bytes);
  const WriteOutcome kept = Write("song.it", new_bytes, false);
  EXPECT_EQ(kept.error, WriteError::kExists);
  EXPECT_EQ(ReadBytes(dir_ / "song.it"), old_bytes) << "replaced without being asked to";
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"song.it"}) << "a temporary file was left";

  const WriteOutcome replaced = Write("song.it", new_bytes, true);
  ASSERT_EQ(replaced.error, WriteError::kNone) << replaced.error_number;
  EXPECT_EQ(ReadBytes(dir_ / "song.it"), new_bytes);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"song.it"});
}

TEST_P(SafeOutput, AFolderThatIsNotThereIsAFailureThatSaysWhy) {
  const WriteOutcome outcome = Write("absent/song.it", Pattern(10, 4), false);
  EXPECT_EQ(outcome.error, WriteError::kCannotWrite);
  EXPECT_EQ(outcome.error_number, ENOENT);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{});
}

TEST_P(SafeOutput, TheNewFileTakesTheLookItIsGiven) {
  FileLook look;
  look.known = true;
  look.modified = {1234567890, 0};
  look.accessed = {1000000000, 0};
#ifdef _WIN32
  look.permissions = 0444;  // read-only
#else
  look.permissions = 0640;
#endif
  ASSERT_EQ(Write("look.mod", Pattern(100, 5), false, look).error, WriteError::kNone);
  struct stat info;
  ASSERT_EQ(stat((dir_ / "look.mod").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1234567890);
#ifdef _WIN32
  EXPECT_EQ(info.st_mode & 0200, 0u) << "not read-only";
  chmod((dir_ / "look.mod").c_str(), 0666);  // so that the folder can be removed
#else
  EXPECT_EQ(info.st_mode & 0777, 0640u);
#endif
}

INSTANTIATE_TEST_SUITE_P(Ways, SafeOutput, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<Way> &info) { return std::string(info.param.name); });

TEST(SafeOutputInto, ADeviceIsWrittenIntoAndAFileIsNot) {
  const std::vector<uint8_t> bytes = Pattern(70000, 6);
  EXPECT_EQ(WriteIntoExisting(kDevice, bytes.data(), bytes.size()).error, WriteError::kNone);
  // A regular file under the name is never written into: it is not a device.
  ScratchDir dir;
  WriteBytes(dir / "file", {1, 2, 3});
  EXPECT_EQ(WriteIntoExisting(dir / "file", bytes.data(), bytes.size()).error, WriteError::kExists);
  EXPECT_EQ(ReadBytes(dir / "file"), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace unkwz
