// SPDX-License-Identifier: Zlib
// An IT file whose sample headers point into one block of data, made in
// code for the tests of shared sample data and for the reader benchmark.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
// A sample-mode IT file whose `count` sample headers all hold 8-bit PCM of
// `length` frames: header k points at the data block's start plus k x `step`
// (step 0: every header plays the same bytes). One pattern of 64 rows plays
// the first sample on its first row.
std::vector<uint8_t> ItSharingData(uint32_t count, uint32_t length, uint32_t step);
}  // namespace unkwz
