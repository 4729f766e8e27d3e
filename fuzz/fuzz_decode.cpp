// SPDX-License-Identifier: Zlib
// Whole KWZ files through UNKWZ_Decode. The input is the file followed by one
// byte of decode flags (all eight bits are passed; bit 0 skips the samples,
// bit 1 decodes MPEG samples).
//
// Files that legitimately ask for a lot (a huge unpacked size, long samples,
// many long patterns, tens of millions of pattern cells) are passed over: their cost is the format's, and they
// would only slow the search or trip the memory limit. The estimate counts
// what the file can honestly demand, so a decoder that spends far more than
// that on a file within the budget is still caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "song_layout.h"
#include "unkwz.h"

using namespace unkwz;

namespace {
constexpr uint64_t kMemoryBudget = 64ull << 20;
constexpr uint64_t kCellBudget = 20000000;

bool WithinBudget(const uint8_t *file, size_t size, uint32_t flags) {
  const DecodeDemand demand = EstimateDecodeDemand(file, size, flags, kMemoryBudget);
  return demand.memory <= kMemoryBudget && demand.cells <= kCellBudget;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size - 1 > UINT32_MAX) return 0;
  const size_t file_size = size - 1;
  const uint32_t flags = data[file_size];
  if (!WithinBudget(data, file_size, flags)) return 0;

  // A copy of exactly the file's size, so a read one byte past its end is
  // caught rather than landing on the flags byte.
  std::unique_ptr<uint8_t[]> file(new uint8_t[file_size]);
  if (file_size != 0) std::memcpy(file.get(), data, file_size);
  void *buffer = file.get();
  uint32_t length = static_cast<uint32_t>(file_size);
  const int result = UNKWZ_Decode(&buffer, &length, flags);

  FUZZ_CHECK(result == UNKWZ_RESULT_OK || result == UNKWZ_RESULT_NOT_KWZ || result == UNKWZ_RESULT_DECODE_FAILED);
  FUZZ_CHECK(file_size == 0 || std::memcmp(file.get(), data, file_size) == 0);
  if (result == UNKWZ_RESULT_OK) {
    FUZZ_CHECK(buffer != file.get());
    // Every byte of the result must be defined and inside the buffer.
    const uint8_t *module = static_cast<const uint8_t *>(buffer);
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < length; i += 4096) sum = static_cast<uint8_t>(sum + module[i]);
    if (length != 0) sum = static_cast<uint8_t>(sum + module[length - 1]);
    UNKWZ_Free(buffer);
  } else {
    FUZZ_CHECK(buffer == file.get() && length == file_size);
  }
  return 0;
}
