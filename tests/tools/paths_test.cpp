// SPDX-License-Identifier: Zlib
// Paths as text, as both programs take them apart to name their outputs:
// the folder part, the last name, joining; on Windows with drives, shares,
// "\\?\" forms and backslashes as well.
#include <gtest/gtest.h>

#include <string>

#include "paths.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/wide.h"
#endif

namespace unkwz {
namespace {
struct PathCase {
  const char *path;
  const char *folder;  // DirName
  const char *name;    // BaseName
};

const PathCase kPathCases[] = {
    {"song.kwz", ".", "song.kwz"},
    {"a/b/song.kwz", "a/b", "song.kwz"},
    {"a//song.kwz", "a", "song.kwz"},
    {"dir/", ".", "dir"},
    {"/song.kwz", "/", "song.kwz"},
    {"/", "/", ""},
    {"", ".", ""},
#ifdef _WIN32
    {"a\\b\\song.kwz", "a\\b", "song.kwz"},
    {"a/b\\song.kwz", "a/b", "song.kwz"},
    {"C:\\song.kwz", "C:\\", "song.kwz"},
    {"C:/music/song.kwz", "C:/music", "song.kwz"},
    {"C:song.kwz", "C:", "song.kwz"},  // in drive C's current folder
    {"C:\\", "C:\\", ""},
    {"\\\\host\\share\\song.kwz", "\\\\host\\share\\", "song.kwz"},
    {"\\\\host\\share\\dir\\song.kwz", "\\\\host\\share\\dir", "song.kwz"},
    {"\\\\?\\C:\\dir\\song.kwz", "\\\\?\\C:\\dir", "song.kwz"},
    {"\\\\?\\C:\\song.kwz", "\\\\?\\C:\\", "song.kwz"},
    {"\\\\?\\UNC\\host\\share\\song.kwz", "\\\\?\\UNC\\host\\share\\", "song.kwz"},
#else
    {"a\\b", ".", "a\\b"},  // a backslash is a character of a name
#endif
};

TEST(Paths, FolderAndNameOfEachPath) {
  for (const PathCase &c : kPathCases) {
    EXPECT_EQ(DirName(c.path), c.folder) << c.path;
    EXPECT_EQ(BaseName(c.path), c.name) << c.path;
  }
}

TEST(Paths, JoiningKeepsTheFolderAsItIsWritten) {
  EXPECT_EQ(JoinPath(".", "x.it"), "x.it");
  EXPECT_EQ(JoinPath("", "x.it"), "x.it");
  EXPECT_EQ(JoinPath("out", "x.it"), "out/x.it");
  EXPECT_EQ(JoinPath("out/", "x.it"), "out/x.it");
  EXPECT_EQ(JoinPath("/", "x.it"), "/x.it");
#ifdef _WIN32
  EXPECT_EQ(JoinPath("C:", "x.it"), "C:x.it");
  EXPECT_EQ(JoinPath("C:\\", "x.it"), "C:\\x.it");
  EXPECT_EQ(JoinPath("out\\", "x.it"), "out\\x.it");
#endif
  // A module's path is its input's folder with the new name.
  for (const PathCase &c : kPathCases) {
    if (std::string(c.name).empty()) continue;
    const std::string rebuilt = JoinPath(DirName(c.path), BaseName(c.path));
    EXPECT_EQ(DirName(rebuilt), DirName(c.path)) << c.path;
    EXPECT_EQ(BaseName(rebuilt), BaseName(c.path)) << c.path;
  }
}

#ifdef _WIN32
// Paths too long for the plain form get the "\\?\" prefix, made absolute and
// with backslashes only; short ones stay as they are written. (Wine itself
// has no 260-character limit, so only this test sees the prefix missing.)
TEST(Paths, LongPathsTakeTheExtendedForm) {
  EXPECT_EQ(WidePath("dir/song.kwz"), L"dir/song.kwz");
  EXPECT_EQ(WidePath("\\\\?\\C:\\a/b"), L"\\\\?\\C:\\a\\b");
  const std::string long_name(300, 'n');
  EXPECT_EQ(WidePath("C:/music/" + long_name), L"\\\\?\\C:\\music\\" + std::wstring(300, L'n'));
  EXPECT_EQ(WidePath("\\\\host\\share\\" + long_name), L"\\\\?\\UNC\\host\\share\\" + std::wstring(300, L'n'));
  const std::wstring relative = WidePath("sub/" + long_name);
  wchar_t current[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_GT(length, 0u);
  std::wstring expected = L"\\\\?\\" + std::wstring(current, length);
  if (expected.back() != L'\\') expected += L'\\';
  EXPECT_EQ(relative, expected + L"sub\\" + std::wstring(300, L'n'));
  // UTF-8 in, UTF-16 out, a pair for a character beyond the BMP.
  EXPECT_EQ(WidePath("ü\xF0\x9F\x8E\xB5"), std::wstring(L"\u00FC\U0001F3B5"));
}
#endif

}  // namespace
}  // namespace unkwz
