// SPDX-License-Identifier: Zlib
// The "file ends early" mark of an inspection: a sample block that runs past
// the last byte of the file, whether or not the samples are decoded.
#include "api/inspect.h"

#include <gtest/gtest.h>

#include <vector>

#include "container/song.h"
#include "support/literal_pack.h"

namespace unkwz {
namespace {
constexpr uint16_t kDelta16 = SMP_FLAG_16BIT | SMP_FLAG_DELTA;

struct BlockCase {
  const char *what;
  uint32_t frames;
  uint16_t flags;
  uint32_t stored;      // the stored size in the record; 0: the raw size
  uint32_t area_bytes;  // bytes of sample data in the file
  bool truncated;
};

bool Truncated(const std::vector<uint8_t> &file, bool skip_samples) {
  InspectOptions options;
  options.skip_samples = skip_samples;
  KwzInspection result;
  InspectKwz(file.data(), static_cast<uint32_t>(file.size()), options, result);
  EXPECT_EQ(result.status, Status::kOk);
  const bool truncated = result.truncated;
  ReleaseInspection(result);
  return truncated;
}

TEST(InspectKwz, BlockPastTheEndIsMarkedTruncated) {
  const BlockCase cases[] = {
      {"raw 8-bit, all bytes", 16, 0, 0, 16, false},
      {"raw 8-bit, one byte short", 16, 0, 0, 15, true},
      {"raw 8-bit, no bytes", 16, 0, 0, 0, true},
      {"raw 8-bit, bytes to spare", 16, 0, 0, 20, false},
      {"coded block, all bytes", 64, kDelta16, 9, 9, false},
      {"coded block, one byte short", 64, kDelta16, 9, 8, true},
  };
  for (const BlockCase &c : cases) {
    const std::vector<uint8_t> file = OneSampleKwz(c.frames, c.flags, c.stored, std::vector<uint8_t>(c.area_bytes, 0x11));
    // Skipped samples read none of their bytes: the mark comes from the
    // records alone.
    EXPECT_EQ(Truncated(file, true), c.truncated) << c.what << ", samples skipped";
    EXPECT_EQ(Truncated(file, false), c.truncated) << c.what << ", samples decoded";
  }
}
}  // namespace
}  // namespace unkwz
