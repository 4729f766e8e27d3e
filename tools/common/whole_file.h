// SPDX-License-Identifier: Zlib
// Reading an input whole into memory, a file or standard input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
struct WholeFile {
  std::vector<uint8_t> bytes;  // empty unless read
  int error_number = 0;        // errno of a failed open, stat or read
  bool too_large = false;      // more than the limit
  bool is_directory = false;
  bool ok() const { return error_number == 0 && !too_large && !is_directory; }
};

// Reads `path` ("-": standard input) to its end; a file of more than
// `max_size` bytes is refused (a stream after reading one byte past it).
WholeFile ReadWholeFile(const std::string &path, uint64_t max_size);

}  // namespace unkwz
