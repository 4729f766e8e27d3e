// SPDX-License-Identifier: Zlib
// Running the public decode on bytes made by the packer.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
struct DecodeOutcome {
  int result;
  std::vector<uint8_t> module;  // the rebuilt file on success
};

// UNKWZ_Decode on a private copy of `kwz`; also checks that the input bytes
// are untouched and, on failure, that the caller's variables are unchanged.
DecodeOutcome DecodeWithLibrary(const std::vector<uint8_t> &kwz, uint32_t flags = 0);

}  // namespace unkwz
