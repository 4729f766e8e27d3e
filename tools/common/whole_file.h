// SPDX-License-Identifier: Zlib
// Reading an input whole into memory, a file or standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace unkwz {
struct WholeFile {
  std::vector<uint8_t> bytes;  // empty unless read
  int error_number = 0;        // errno of a failed open, stat or read
  bool too_large = false;      // more than the limit
  bool is_directory = false;
  std::string refused;         // why the first bytes were refused (see StartCheck)
  // The work the read did beyond the read calls themselves, so that its cost
  // can be checked: bytes the buffer zero-filled and bytes it moved when it grew.
  uint64_t zero_filled = 0;
  uint64_t copied = 0;
  bool ok() const { return error_number == 0 && !too_large && !is_directory && refused.empty(); }
};

// A look at the first bytes before the rest is read, so that an input that
// is plainly not what the program reads (/dev/zero, say) is refused at once
// rather than after gigabytes. `check` gets the first `length` bytes (fewer
// when the input is shorter) and returns "" to go on, or the reason.
struct StartCheck {
  size_t length = 0;
  std::function<std::string(const uint8_t *data, size_t size)> check;
};

// Reads `path` ("-": standard input) to its end; a file of more than
// `max_size` bytes is refused (a stream after reading one byte past it).
WholeFile ReadWholeFile(const std::string &path, uint64_t max_size, const StartCheck *start = nullptr);

}  // namespace unkwz
