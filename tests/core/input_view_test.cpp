// SPDX-License-Identifier: Zlib
#include "core/input_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace unkwz {
namespace {
// Every read on the six bytes below, from a given cursor: what it yields,
// where the cursor ends and whether the view records an overrun. The bytes
// sit in a heap block of exactly their size, so the sanitizer build catches
// any read past the end.
constexpr uint8_t kBytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr uint32_t kSize = sizeof kBytes;

struct ReadCase {
  const char *name;
  uint32_t start;
  // Performs the read and returns what it yields as a number (the bytes of a
  // block read as a little-endian number, its size in the high byte).
  std::function<uint64_t(InputView &)> read;
  uint64_t yields;
  uint32_t cursor_after;
  bool overrun;
};

uint64_t BlockValue(ByteView block) {
  uint64_t v = static_cast<uint64_t>(block.size) << 56;
  for (uint32_t i = 0; i < block.size && i < 7; ++i) v |= static_cast<uint64_t>(block.data[i]) << (8 * i);
  return v;
}

uint64_t BytesValue(InputView &view, uint32_t n) {
  uint8_t out[8];
  std::memset(out, 0xAA, sizeof out);  // every byte asked for must be written
  const bool whole = ReadBytes(view, out, n);
  uint64_t v = whole ? 1ull << 63 : 0;
  for (uint32_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(out[i]) << (8 * i);
  return v;
}

const ReadCase kReads[] = {
    {"U8", 0, [](InputView &v) { return uint64_t{ReadU8(v)}; }, 0x11, 1, false},
    {"U8AtTheEnd", 6, [](InputView &v) { return uint64_t{ReadU8(v)}; }, 0, 6, true},
    {"U16IsLittleEndian", 1, [](InputView &v) { return uint64_t{ReadU16(v)}; }, 0x3322, 3, false},
    {"U16CutKeepsItsFirstByte", 5, [](InputView &v) { return uint64_t{ReadU16(v)}; }, 0x0066, 6, true},
    {"U32IsLittleEndian", 0, [](InputView &v) { return uint64_t{ReadU32(v)}; }, 0x44332211, 4, false},
    {"U32Cut", 3, [](InputView &v) { return uint64_t{ReadU32(v)}; }, 0x00665544, 6, true},
    {"U16BE", 0, [](InputView &v) { return uint64_t{ReadU16BE(v)}; }, 0x1122, 2, false},
    {"U32BE", 2, [](InputView &v) { return uint64_t{ReadU32BE(v)}; }, 0x33445566, 6, false},
    {"U32BECutReadsMissingBytesAsZero", 4, [](InputView &v) { return uint64_t{ReadU32BE(v)}; },
     0x55660000, 6, true},
    {"BytesWhole", 2, [](InputView &v) { return BytesValue(v, 4); }, (1ull << 63) | 0x66554433, 6, false},
    {"BytesCutZeroFills", 4, [](InputView &v) { return BytesValue(v, 4); }, 0x00006655, 6, true},
    {"BytesNoneAtTheEnd", 6, [](InputView &v) { return BytesValue(v, 0); }, 1ull << 63, 6, false},
    {"Skip", 1, [](InputView &v) { SkipBytes(v, 5); return uint64_t{0}; }, 0, 6, false},
    {"SkipPastTheEnd", 1, [](InputView &v) { SkipBytes(v, 6); return uint64_t{0}; }, 0, 6, true},
    {"SkipHugeDoesNotWrap", 1, [](InputView &v) { SkipBytes(v, 0xFFFFFFFFu); return uint64_t{0}; }, 0, 6, true},
    {"SeekBack", 5, [](InputView &v) { SeekTo(v, 2); return uint64_t{ReadU8(v)}; }, 0x33, 3, false},
    {"SeekToTheEnd", 0, [](InputView &v) { SeekTo(v, 6); return uint64_t{0}; }, 0, 6, false},
    {"SeekPastTheEnd", 0, [](InputView &v) { SeekTo(v, 7); return uint64_t{0}; }, 0, 6, true},
    {"TakeBlock", 1, [](InputView &v) { return BlockValue(TakeBlock(v, 2)); }, (2ull << 56) | 0x3322, 3, false},
    {"TakeBlockClamped", 4, [](InputView &v) { return BlockValue(TakeBlock(v, 0xFFFFFFFFu)); },
     (2ull << 56) | 0x6655, 6, true},
    {"PeekBlockClampsAndStays", 4, [](InputView &v) { return BlockValue(PeekBlock(v, 9)); },
     (2ull << 56) | 0x6655, 4, false},
    {"Remaining", 3, [](InputView &v) { return BlockValue(RemainingBytes(v)); }, (3ull << 56) | 0x665544, 3, false},
    {"PeekU8", 1, [](InputView &v) { return uint64_t{PeekU8(v, 4)}; }, 0x66, 1, false},
    {"PeekU8PastTheEnd", 1, [](InputView &v) { return uint64_t{PeekU8(v, 5)}; }, 0, 1, false},
    {"PeekU8HugeOffset", 1, [](InputView &v) { return uint64_t{PeekU8(v, 0xFFFFFFFFu)}; }, 0, 1, false},
    {"BytesLeftAndHasBytes", 2,
     [](InputView &v) { return uint64_t{BytesLeft(v)} * 4 + HasBytes(v, 4) * 2 + HasBytes(v, 5); }, 4 * 4 + 2,
     2, false},
    {"AtEnd", 6, [](InputView &v) { return uint64_t{AtEnd(v)}; }, 1, 6, false},
};

class InputViewRead : public testing::TestWithParam<ReadCase> {};

TEST_P(InputViewRead, YieldsMovesAndFlagsAsStated) {
  const ReadCase &c = GetParam();
  std::unique_ptr<uint8_t[]> heap(new uint8_t[kSize]);
  std::memcpy(heap.get(), kBytes, kSize);
  InputView view = MakeInputView(heap.get(), kSize);
  view.cursor = c.start;
  EXPECT_EQ(c.read(view), c.yields);
  EXPECT_EQ(view.cursor, c.cursor_after);
  EXPECT_EQ(view.overrun, c.overrun);
  EXPECT_EQ(view.data, heap.get());
  EXPECT_EQ(view.length, kSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, InputViewRead, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST(InputView, OverrunIsStickyAcrossLaterGoodReads) {
  const uint8_t bytes[] = {1, 2};
  InputView view = MakeInputView(bytes, sizeof bytes);
  ReadU32(view);
  ASSERT_TRUE(view.overrun);
  SeekTo(view, 0);
  EXPECT_EQ(ReadU16(view), 0x0201);
  EXPECT_TRUE(view.overrun);
}

TEST(InputView, NoDataIsAnEmptyView) {
  InputView view = MakeInputView(nullptr, 100);
  EXPECT_EQ(view.length, 0u);
  EXPECT_TRUE(AtEnd(view));
  EXPECT_EQ(ReadU8(view), 0);
  EXPECT_TRUE(view.overrun);
}

// A sub-view is clamped to its parent, starts clean at its own offset 0, and
// reads past its own end give zeros even where the parent has more bytes.
TEST(InputView, SubViewsAreClampedAndIndependent) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  InputView parent = MakeInputView(bytes, sizeof bytes);
  SkipBytes(parent, 1);
  InputView inner = TakeView(parent, 2);
  EXPECT_EQ(inner.data, bytes + 1);
  EXPECT_EQ(inner.length, 2u);
  EXPECT_EQ(inner.cursor, 0u);
  EXPECT_EQ(parent.cursor, 3u);
  EXPECT_FALSE(parent.overrun);
  EXPECT_EQ(ReadU32(inner), 0x0302u);  // bytes 4 and 5 of the parent are not read
  EXPECT_TRUE(inner.overrun);
  EXPECT_FALSE(parent.overrun);

  InputView cut = TakeView(parent, 10);
  EXPECT_EQ(cut.length, 3u);
  EXPECT_FALSE(cut.overrun);
  EXPECT_TRUE(parent.overrun);
  EXPECT_TRUE(AtEnd(parent));
}

TEST(ByteOrder, LoadsAndStoresAreLittleEndianOnEveryHost) {
  uint8_t bytes[4];
  StoreU32LE(bytes, 0x12345678u);
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(bytes[3], 0x12);
  EXPECT_EQ(LoadU32LE(bytes), 0x12345678u);
  StoreU16LE(bytes, 0xABCD);
  EXPECT_EQ(bytes[0], 0xCD);
  EXPECT_EQ(bytes[1], 0xAB);
  EXPECT_EQ(LoadU16LE(bytes), 0xABCD);
  const uint8_t high[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(LoadU32LE(high), 0xFFFFFFFFu);  // no sign extension of the top byte
}

}  // namespace
}  // namespace unkwz
