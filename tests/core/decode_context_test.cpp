#include "core/decode_context.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/heap.h"

namespace unkwz {
namespace {
DecodeContext ViewOf(const uint8_t *bytes, uint32_t size) {
  DecodeContext ctx{};
  ctx.input = bytes;
  ctx.input_length = size;
  return ctx;
}

TEST(ReadBytes, ShortReadZeroFillsAndStopsAtTheEnd) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  DecodeContext ctx = ViewOf(bytes, sizeof bytes);
  ctx.cursor = 2;
  uint8_t destination[10];
  std::memset(destination, 0xAA, sizeof destination);
  EXPECT_FALSE(ReadBytes(ctx, destination, 10));
  const uint8_t expected[10] = {3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(destination, expected, 10));
  EXPECT_EQ(ctx.cursor, 6u);
  EXPECT_TRUE(ctx.overrun);

  std::memset(destination, 0xAA, sizeof destination);
  EXPECT_FALSE(ReadBytes(ctx, destination, 3));
  EXPECT_EQ(destination[0], 0);
  EXPECT_EQ(destination[2], 0);
  EXPECT_EQ(ctx.cursor, 6u);
}

TEST(ReadBytes, ZeroBytesSucceedsAndChangesNothing) {
  const uint8_t bytes[] = {1};
  DecodeContext ctx = ViewOf(bytes, 1);
  ctx.cursor = 1;
  EXPECT_TRUE(ReadBytes(ctx, nullptr, 0));
  EXPECT_EQ(ctx.cursor, 1u);
  EXPECT_FALSE(ctx.overrun);
}

TEST(ReadString, EmptyTextIsAbsentAndPassesItsTerminator) {
  const uint8_t bytes[] = {0, 'a', 'b', 'c'};
  DecodeContext ctx = ViewOf(bytes, sizeof bytes);
  EXPECT_EQ(ReadString(ctx), nullptr);
  EXPECT_EQ(ctx.cursor, 1u);
  char *text = ReadString(ctx);  // no terminator before the end of the view
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(ctx.cursor, 4u);
  HeapFree(text);
}

TEST(ReadIntegers, LittleEndianWithMissingBytesAsZero) {
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12};
  DecodeContext ctx = ViewOf(bytes, sizeof bytes);
  EXPECT_EQ(ReadU32(ctx), 0x12345678u);
  EXPECT_EQ(ReadU32(ctx), 0x1234u);
  EXPECT_EQ(ctx.cursor, 6u);
  EXPECT_EQ(ReadU8(ctx), 0);
  EXPECT_EQ(ReadU16(ctx), 0);
  EXPECT_EQ(ctx.cursor, 6u);
}

TEST(TakeBlock, ClampsTheViewAndTheCursorToTheInput) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  DecodeContext ctx = ViewOf(bytes, sizeof bytes);
  ctx.cursor = 1;
  ByteView block = TakeBlock(ctx, 0xFFFFFFFFu);
  EXPECT_EQ(block.data, bytes + 1);
  EXPECT_EQ(block.size, 4u);
  EXPECT_EQ(ctx.cursor, 5u);
}

TEST(Allocation, SizesFrom2To31Fail) {
  EXPECT_EQ(AllocZeroed(0x80000000u), nullptr);
  const uint8_t bytes[] = {1};
  DecodeContext ctx = ViewOf(bytes, 1);
  EXPECT_EQ(ReadNewBlock(ctx, 0x80000000u), nullptr);
  EXPECT_EQ(ctx.cursor, 0u);
}

TEST(OutputGrowth, FollowsTheGrowthSteps) {
  OutputBuffer out{};
  OutputPutU8(out, 1);
  EXPECT_EQ(out.capacity, 65536u);
  OutputRelease(out);

  std::vector<uint8_t> big(100000, 7);
  OutputAppend(out, big.data(), 100000);
  EXPECT_EQ(out.capacity, 100000u);
  OutputPutU8(out, 1);
  EXPECT_EQ(out.capacity, 165536u);
  OutputRelease(out);

  OutputEnsure(out, 12);  // exactly the room asked for
  EXPECT_EQ(out.capacity, 12u);
  OutputAppend(out, big.data(), 5);
  EXPECT_EQ(out.capacity, 12u);
  OutputAppend(out, big.data(), 10);
  EXPECT_EQ(out.capacity, 65541u);
  EXPECT_EQ(out.length, 15u);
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
  EXPECT_EQ(out.length, 0xFFFFFFF0u);
  OutputPutU32(out, 5);
  EXPECT_EQ(out.length, 0xFFFFFFF0u);
  out.length = 0;
  out.capacity = capacity;
  OutputRelease(out);
}
}  // namespace

}  // namespace unkwz
