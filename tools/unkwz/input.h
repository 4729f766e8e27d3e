// SPDX-License-Identifier: Zlib
// Reading inputs whole, and finding KWZ files in folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
// The library takes a 32-bit length, so an input must be below 4 GiB.
constexpr uint64_t kMaxInputSize = 0xFFFFFFFFull;

struct InputFile {
  std::vector<uint8_t> bytes;
  std::string error;  // empty on success: the reason, ready for a message
};

// Reads a whole file ("-": standard input) into memory, looking at its
// first bytes before the rest: what is not a KWZ file (or is of a version
// this program does not know) is refused without being read further.
InputFile ReadWholeInput(const std::string &path);

// Why bytes that start a file are not a KWZ file this program reads: "not a
// KWZ file", "KWZ version 7 is newer ..."; "" when they are.
std::string KwzStartProblem(const uint8_t *data, size_t size);

// True when the first bytes are "KWZ": what a folder walk takes for a KWZ
// file, whatever its name. The version is checked by the decode.
bool StartsLikeKwz(const uint8_t *data, size_t size);

enum class Disposition { kConvert, kSkip, kFail };

struct WalkedInput {
  std::string path;
  bool from_walk;           // found inside a folder given with -r (not named by the user)
  Disposition disposition;  // kSkip and kFail are decided by the walk already
  std::string note;         // why it is skipped or failed
  uint64_t size;            // bytes, as far as known beforehand (for progress)
  std::string subfolder;    // its folder below the folder the user named ("" at the top or when named)
};

// Expands the user's inputs: files stay as they are (in order); folders are
// walked, with -r, in name order, taking the regular files that start with
// "KWZ" and not following links to folders; without -r a folder is skipped.
// The folders walked in which no KWZ file was found go to `without_kwz`.
std::vector<WalkedInput> ExpandInputs(const std::vector<std::string> &inputs, bool recursive,
                                      std::vector<std::string> &without_kwz);

}  // namespace unkwz
