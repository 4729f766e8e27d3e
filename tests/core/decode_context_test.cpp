// SPDX-License-Identifier: Zlib
#include "core/decode_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/heap.h"

namespace unkwz {
namespace {
// The reads that allocate; the plain reads of a view are tested in
// input_view_test.cpp.
TEST(ReadString, EmptyTextIsAbsentAndPassesItsTerminator) {
  const uint8_t bytes[] = {0, 'a', 'b', 'c'};
  InputView view = MakeInputView(bytes, sizeof bytes);
  EXPECT_EQ(ReadString(view), nullptr);
  EXPECT_EQ(view.cursor, 1u);
  EXPECT_FALSE(view.overrun);
  char *text = ReadString(view);  // no terminator before the end of the view
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(view.cursor, 4u);
  EXPECT_TRUE(view.overrun);
  HeapFree(text);
}

TEST(ReadNewBlock, CopiesWhatIsThereAndZeroFillsTheRest) {
  const uint8_t bytes[] = {1, 2, 3};
  InputView view = MakeInputView(bytes, sizeof bytes);
  SkipBytes(view, 1);
  uint8_t *block = ReadNewBlock(view, 4);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{2, 3, 0, 0}));
  EXPECT_EQ(view.cursor, 3u);
  EXPECT_TRUE(view.overrun);
  HeapFree(block);
}

TEST(Allocation, SizesFrom2To31Fail) {
  EXPECT_EQ(AllocZeroed(0x80000000u), nullptr);
  const uint8_t bytes[] = {1};
  InputView view = MakeInputView(bytes, 1);
  EXPECT_EQ(ReadNewBlock(view, 0x80000000u), nullptr);
  EXPECT_EQ(view.cursor, 0u);
}

// Room is not wasted: a first small write, a known size made room for, and
// one large append each get a buffer close to what they need, and the
// bytes survive every growth.
TEST(OutputGrowth, RoomFitsWhatWasAskedFor) {
  OutputBuffer out{};
  OutputPutU8(out, 1);
  EXPECT_GE(out.capacity, 1u);
  EXPECT_LE(out.capacity, 1u << 17);
  OutputRelease(out);

  ASSERT_TRUE(OutputEnsure(out, 12));
  EXPECT_EQ(out.capacity, 12u);  // a caller that knows the size gets exactly it
  const uint8_t five[] = {1, 2, 3, 4, 5};
  OutputAppend(out, five, 5);
  EXPECT_EQ(out.capacity, 12u);  // it fitted: no growth
  OutputRelease(out);

  const std::vector<uint8_t> big(1u << 20, 7);
  OutputAppend(out, big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_GE(out.capacity, 1u << 20);
  EXPECT_LE(out.capacity, (1u << 20) + (1u << 17));
  OutputPutU8(out, 9);
  EXPECT_EQ(out.length, (1u << 20) + 1);
  EXPECT_EQ(out.data[0], 7);
  EXPECT_EQ(out.data[1u << 20], 9);
  OutputRelease(out);
}

TEST(OutputLayout, ReserveAlignPatchTruncate) {
  OutputBuffer out{};
  OutputAppendZeros(out, 96);
  OutputAlign(out, 16);
  EXPECT_EQ(out.length, 96u);
  OutputPutU8(out, 0xFF);
  OutputAlign(out, 16);
  EXPECT_EQ(out.length, 112u);
  for (uint32_t i = 97; i < 112; ++i) EXPECT_EQ(out.data[i], 0) << i;

  OutputTruncate(out, 100);
  std::memset(out.data + 100, 0xEE, 8);  // stale bytes past the end
  EXPECT_EQ(OutputReserve(out, 8), 100u);
  EXPECT_EQ(out.length, 108u);
  for (uint32_t i = 100; i < 108; ++i) EXPECT_EQ(out.data[i], 0) << i;

  OutputPatchU32(out, 104, 0x11223344);
  OutputPatchU16(out, 100, 0xA1B2);
  EXPECT_EQ(out.data[100], 0xB2);
  EXPECT_EQ(out.data[101], 0xA1);
  EXPECT_EQ(out.data[104], 0x44);
  EXPECT_EQ(out.data[107], 0x11);
  OutputPatchU32(out, 106, 1);  // would reach past the length: ignored
  EXPECT_EQ(out.data[107], 0x11);
  EXPECT_EQ(out.length, 108u);
  OutputRelease(out);
}

TEST(OutputGrowth, ReachingFourGibibytesFailsWithoutWriting) {
  OutputBuffer out{};
  OutputPutU8(out, 1);
  out.length = 0xFFFFFFF0u;  // pretend, without the storage: no byte may be written
  const uint32_t capacity = out.capacity;
  out.capacity = 0xFFFFFFF8u;
  OutputAppendZeros(out, 16);
  EXPECT_TRUE(out.failed);
  EXPECT_EQ(out.refused, 0x100000000ull) << "the length it asked for, so the caller can say it";
  EXPECT_EQ(out.length, 0xFFFFFFF0u);
  OutputPutU32(out, 5);
  EXPECT_EQ(out.length, 0xFFFFFFF0u);
  out.length = 0;
  out.capacity = capacity;
  OutputRelease(out);
}
TEST(OutputGrowth, TheLimitStopsGrowthAndIsNeverPassed) {
  OutputBuffer out{};
  out.limit = 100000;
  OutputAppendZeros(out, 70000);  // the first step would be 65536; this one is exact
  EXPECT_FALSE(out.failed);
  EXPECT_LE(out.capacity, 100000u);
  OutputAppendZeros(out, 30000);
  EXPECT_FALSE(out.failed);
  EXPECT_EQ(out.capacity, 100000u) << "growth stops at the limit";
  OutputPutU8(out, 1);
  EXPECT_TRUE(out.failed);
  EXPECT_EQ(out.refused, 100001u);
  OutputRelease(out);
}

TEST(Allocation, TheContextCountsAndRefusesWithAReason) {
  DecodeContext ctx{};
  EXPECT_TRUE(ChargeAllocation(ctx, 1000));
  EXPECT_EQ(ctx.allocated, 1000u);
  EXPECT_FALSE(ChargeAllocation(ctx, 0x80000000u));
  EXPECT_EQ(ctx.refusal, Refusal::kBlockTooLarge);
  EXPECT_EQ(ctx.refused_size, 0x80000000u);
  EXPECT_EQ(ctx.allocated, 1000u);

  DecodeContext limited{};
  limited.memory_limit = 5000;
  EXPECT_TRUE(ChargeAllocation(limited, 4000));
  EXPECT_TRUE(ChargeAllocation(limited, 1000));  // exactly the limit
  EXPECT_FALSE(ChargeAllocation(limited, 1));
  EXPECT_EQ(limited.refusal, Refusal::kOverLimit);
  EXPECT_EQ(limited.refused_size, 5001u);
}
}  // namespace

}  // namespace unkwz
