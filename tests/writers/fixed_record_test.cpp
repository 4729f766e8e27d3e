// SPDX-License-Identifier: Zlib
// A store outside a fixed record is a fault of the writer that makes it:
// debug builds stop at it; release builds drop it and keep the record whole.
#include <gtest/gtest.h>

#include <vector>

#include "writers/common.h"

namespace unkwz {
namespace {

TEST(FixedRecordDeathTest, StoreOutsideTheRecordStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "a release build drops the store";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FixedRecord<8> r;
        r.U32(6, 0x11223344);  // bytes 6 to 9 of 8
      },
      "a store outside the record");
  EXPECT_DEATH(
      {
        FixedRecord<4> r;
        r.Text(2, 6, "abcdef");
      },
      "a store outside the record");
#endif
}

TEST(FixedRecord, ReleaseBuildDropsTheStoreAndKeepsTheRecord) {
#ifndef NDEBUG
  GTEST_SKIP() << "a debug build stops at the store";
#else
  FixedRecord<8> r;
  r.U32(6, 0x11223344);
  r.Bytes(7, 3, "xyz");
  EXPECT_EQ(std::vector<uint8_t>(r.bytes, r.bytes + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x44, 'x'}));
#endif
}

}  // namespace
}  // namespace unkwz
