// SPDX-License-Identifier: Zlib
#include "input.h"

#include <string.h>

#include <utility>

#include "api/inspect.h"
#include "folder_walk.h"
#include "platform.h"
#include "whole_file.h"

namespace unkwz {
namespace {
// Turns the paths a user gives into a list of work items, then loads one item's bytes at a time.
// ExpandInputs keeps plain paths as entries to convert and hands folders to Walk, whose callbacks
// append to the same list. ReadWholeInput later opens a single path and reports trouble as text.
// The walk tests only the three magic bytes, while the full read also checks the version through
// KwzStartProblem, so a file accepted by the walk can still be refused when it is read.
std::string Reason(const char *what, int error_number) { return std::string(what) + ": " + strerror(error_number); }

const char *const kTooLarge = "4 GiB or larger: too large for a KWZ file";
const char *const kIsDirectory = "is a directory (use -r to convert the KWZ files inside)";

// The start of a regular file, for the folder walk.
bool FileStartsLikeKwz(const std::string &path) {
  // The walk hands over links to regular files as those files.
  uint8_t start[3] = {};
  // Any count but 3, as for a two-byte file, means no match, so Walk records a skip and not a
  // failure.
  const ssize_t n = ReadStartOfFile(path, start, sizeof start);
  return n == 3 && StartsLikeKwz(start, 3);
}

// Appends to `found` and leaves earlier entries alone, which ExpandInputs relies on when it looks
// only at the new ones.
void Walk(const std::string &folder, std::vector<WalkedInput> &found) {
  FolderVisitor visitor;
  visitor.follow_file_links = true;
  visitor.on_unreadable = [&](const std::string &path, const std::string &subfolder, int error_number) {
    found.push_back({path, true, Disposition::kFail, Reason("cannot read the directory", error_number), 0, subfolder});
  };
  visitor.on_passed_over = [&](const WalkedFile &entry, const char *what) {
    found.push_back({entry.path, true, Disposition::kSkip, what, 0, entry.subfolder});
  };
  visitor.on_file = [&](const WalkedFile &file) {
    if (FileStartsLikeKwz(file.path)) {
      found.push_back({file.path, true, Disposition::kConvert, {}, file.size, file.subfolder});
    } else {
      found.push_back({file.path, true, Disposition::kSkip, "not a KWZ file", file.size, file.subfolder});
    }
  };
  WalkFolder(folder, visitor);
}
}  // namespace

bool StartsLikeKwz(const uint8_t *data, size_t size) { return HasKwzMagic(data, size); }

std::string KwzStartProblem(const uint8_t *data, size_t size) {
  if (!StartsLikeKwz(data, size)) return "not a KWZ file";
  // With exactly three bytes the magic matches but there is no version byte; stopping here keeps
  // the next test from reading data[3] past the end.
  if (size < 4) return "damaged data: the file ends after \"KWZ\"";
  if (data[3] > NewestKwzVersion())
    return "KWZ version " + std::to_string(data[3]) + " is newer than this program knows (it reads versions 0 to " +
           std::to_string(NewestKwzVersion()) + ")";
  return {};
}

InputFile ReadWholeInput(const std::string &path) {
  StartCheck start;
  // Three magic bytes plus the version byte, the most KwzStartProblem looks at.
  start.length = 4;
  start.check = KwzStartProblem;
  WholeFile whole = ReadWholeFile(path, kMaxInputSize, &start);
  InputFile file;
  if (!whole.refused.empty()) file.error = whole.refused;
  else if (whole.is_directory) file.error = kIsDirectory;
  else if (whole.too_large) file.error = kTooLarge;
  else if (whole.error_number != 0) file.error = Reason("cannot read", whole.error_number);
  // The bytes are moved over whatever the outcome, so a caller must look at `error` before using
  // them.
  file.bytes = std::move(whole.bytes);
  return file;
}

std::vector<WalkedInput> ExpandInputs(const std::vector<std::string> &inputs, bool recursive,
                                      std::vector<std::string> &without_kwz) {
  std::vector<WalkedInput> expanded;
  for (const std::string &input : inputs) {
    PathInfo info;
    // For "-" the lookup is not made and `info` stays unfilled, so later uses of it test `exists`
    // first.
    const bool exists = input != "-" && LookAtPath(input, true, info);
    if (exists && info.kind == PathKind::kFolder) {
      if (recursive) {
        // An index, because Walk may reallocate the vector. If it was 3 and the walk added two
        // entries, only 3 and 4 are examined.
        const size_t before = expanded.size();
        Walk(input, expanded);
        bool any = false;
        for (size_t i = before; i < expanded.size(); ++i) any = any || expanded[i].disposition == Disposition::kConvert;
        if (!any) without_kwz.push_back(input);
      } else {
        expanded.push_back({input, false, Disposition::kSkip, kIsDirectory, 0, {}});
      }
      continue;
    }
    // A path that does not exist still becomes an entry to convert, with size 0; the failure shows
    // when it is read.
    const uint64_t size = exists && info.kind == PathKind::kRegular ? info.size : 0;
    expanded.push_back({input, false, Disposition::kConvert, {}, size, {}});
  }
  return expanded;
}

}  // namespace unkwz
