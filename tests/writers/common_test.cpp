// SPDX-License-Identifier: Zlib
#include "writers/common.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "container/song.h"
#include "pack/song_builder.h"

namespace unkwz {
namespace {
// Checks the exact bytes that the shared writer functions append to a context's output: the MIDI
// macro block and the plugin chunks, with two small helpers besides. The fixture builds a fresh
// four-channel song for each of its tests and points the context at it. A test then changes the
// song, calls a writer and compares the output buffer. The block holds 9 global, 16 parametered
// and 128 fixed entries of 32 bytes, and 153 x 32 = 4896.
constexpr uint32_t kBlockSize = 4896;
constexpr uint32_t kSfxStart = 9 * 32;     // 288
constexpr uint32_t kFixedStart = 25 * 32;  // 800

class WriterCommon : public testing::Test {
 protected:
  void SetUp() override {
    SongHeader header{};
    header.num_channels = 4;
    song_ = MakeSong(header);
    // The context holds the same pointer, so what a test changes through song_ afterwards is what
    // the writer sees.
    ctx_.song = song_;
  }
  void TearDown() override {
    OutputRelease(ctx_.output);
    FreeSong(song_);
  }
  std::vector<uint8_t> Output() const {
    return std::vector<uint8_t>(ctx_.output.data, ctx_.output.data + ctx_.output.length);
  }
  // The 32-byte macro entry at `offset` must hold `text` and then zeros.
  void ExpectEntry(uint32_t offset, const char *text) const {
    // A failed ASSERT leaves only this helper, which is enough to keep the read below inside the
    // buffer.
    ASSERT_LE(offset + 32, ctx_.output.length);
    std::string expected(text);
    // Padding to the full 32 bytes makes stray bytes after the text fail as well.
    expected.resize(32, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctx_.output.data + offset), 32), expected)
        << "entry at " << offset;
  }
  Song *song_ = nullptr;
  DecodeContext ctx_{};
};

TEST_F(WriterCommon, MacroBlockGlobalEntriesAndEmptyEntries) {
  WriteMidiMacroBlock(ctx_);
  ASSERT_EQ(ctx_.output.length, kBlockSize);
  const char *globals[9] = {"FF", "FC", "", "9c n v", "9c n 0", "", "", "", "Cc p"};
  for (uint32_t i = 0; i < 9; ++i) ExpectEntry(i * 32, globals[i]);
  for (uint32_t offset = kSfxStart; offset < kBlockSize; ++offset) ASSERT_EQ(ctx_.output.data[offset], 0) << offset;
}

TEST_F(WriterCommon, MacroBlockSfxEntriesShowTheNumberLessOne) {
  // A stored 0 means no macro, so index 2, left alone, must give an empty entry. Stored 0x10
  // prints as 0F and 255 as FE.
  song_->header.sfx_macros[0] = 1;
  song_->header.sfx_macros[1] = 2;
  song_->header.sfx_macros[3] = 0x10;
  song_->header.sfx_macros[15] = 255;
  WriteMidiMacroBlock(ctx_);
  ASSERT_EQ(ctx_.output.length, kBlockSize);
  ExpectEntry(kSfxStart, "F0F000z");
  ExpectEntry(kSfxStart + 32, "F0F001z");
  ExpectEntry(kSfxStart + 64, "");
  ExpectEntry(384, "F0F00Fz");  // 288 + 3 x 32
  ExpectEntry(kSfxStart + 15 * 32, "F0F0FEz");
}

TEST_F(WriterCommon, MacroBlockFixedEntriesShowTheValueLess256) {
  // The difference is printed with at least four hex digits after F0F0: 0x0203 - 0x100 = 0x103
  // gives 0103, while the wrapped value takes all eight.
  song_->header.fixed_macros[0] = 0x0180;
  song_->header.fixed_macros[1] = 0x0203;
  song_->header.fixed_macros[2] = 0x0080;  // 0x80 - 0x100 wraps to 0xFFFFFF80
  song_->header.fixed_macros[127] = 0xFFFF;
  WriteMidiMacroBlock(ctx_);
  ASSERT_EQ(ctx_.output.length, kBlockSize);
  ExpectEntry(kFixedStart, "F0F00080");
  ExpectEntry(kFixedStart + 32, "F0F00103");
  ExpectEntry(kFixedStart + 64, "F0F0FFFFFF80");
  ExpectEntry(kFixedStart + 96, "");
  ExpectEntry(kFixedStart + 127 * 32, "F0F0FEFF");
}

TEST_F(WriterCommon, HasSfxMacrosLooksOnlyAtTheParameteredMacros) {
  song_->header.fixed_macros[5] = 0x200;
  EXPECT_FALSE(HasSfxMacros(ctx_));
  song_->header.sfx_macros[15] = 1;
  EXPECT_TRUE(HasSfxMacros(ctx_));
}

TEST_F(WriterCommon, PluginChunksForSlotsBelowTwentyThenChannelTable) {
  song_->header.flags = SONG_FLAG_PLUGINS;
  SetPluginSlot(*song_, 0, {0xAA, 0xBB});
  SetPluginSlot(*song_, 5, {});  // stored with length 0: still a chunk
  // Slot 25 is past the range written, so its CC must not appear.
  SetPluginSlot(*song_, 25, {0xCC});
  std::vector<uint8_t> table(16);
  for (uint8_t i = 0; i < 16; ++i) table[i] = i;
  SetChannelPlugins(*song_, table);
  WritePluginChunks(ctx_);

  // Each chunk is a four-byte tag, a little-endian 32-bit length and the data.
  std::vector<uint8_t> expected = {'F', 'X', '0', '0', 2, 0, 0, 0, 0xAA, 0xBB,
                                   'F', 'X', '0', '5', 0, 0, 0, 0,
                                   'C', 'H', 'F', 'X', 16, 0, 0, 0};
  expected.insert(expected.end(), table.begin(), table.end());
  EXPECT_EQ(Output(), expected);
}

TEST_F(WriterCommon, PluginTagsUseTwoDecimalDigits) {
  song_->header.flags = SONG_FLAG_PLUGINS;
  // 19 is the last slot written, and its tag would read 13 if the digits were hex.
  SetPluginSlot(*song_, 19, {7});
  WritePluginChunks(ctx_);
  const std::vector<uint8_t> expected = {'F', 'X', '1', '9', 1, 0, 0, 0, 7};
  EXPECT_EQ(Output(), expected);
}

TEST_F(WriterCommon, SlotWithoutDataIsPassedOver) {
  song_->header.flags = SONG_FLAG_PLUGINS;
  song_->plugin_chunks[3].length = 12;  // the copy could not be made
  SetChannelPlugins(*song_, std::vector<uint8_t>(16, 0x55));
  WritePluginChunks(ctx_);
  // Only the channel table's chunk is left: 8 bytes of tag and length, then 16 of data.
  ASSERT_EQ(ctx_.output.length, 8u + 16u);
  EXPECT_EQ(std::memcmp(ctx_.output.data, "CHFX", 4), 0);
}

TEST_F(WriterCommon, NothingWithoutThePluginFlag) {
  // The header's flags stay 0 here, so stored plugin data alone must not produce chunks.
  SetPluginSlot(*song_, 0, {1, 2, 3});
  SetChannelPlugins(*song_, std::vector<uint8_t>(16, 1));
  WritePluginChunks(ctx_);
  EXPECT_EQ(ctx_.output.length, 0u);
}

TEST(TextLength, NoneCountsAsEmpty) {
  EXPECT_EQ(TextLength(nullptr), 0u);
  EXPECT_EQ(TextLength(""), 0u);
  EXPECT_EQ(TextLength("abc"), 3u);
}
}  // namespace

}  // namespace unkwz
