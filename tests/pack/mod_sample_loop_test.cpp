// SPDX-License-Identifier: Zlib
// MOD sample loops: the length is stored in words, and a loop of one word
// (or none) is the format's way of saying "no loop" (trackers write 0, 1
// for samples that play once). Anything longer is a loop from the stored
// start.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/readers/module_reader.h"
#include "support/decode_helpers.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

constexpr size_t kSampleHeaders = 20;  // after the 20-byte song name

void PutU16BE(Bytes &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

TEST(ModSampleLoop, OneWordOrNoneIsNoLoopAndLongerIsALoop) {
  SongPtr demo(MakeDemoSong(ModuleFormat::kMod));
  const Bytes mod = DecodeWithLibrary(PackSong(*demo, PackOptions{})).module;
  ASSERT_GT(mod.size(), 1084u);
  const size_t first = kSampleHeaders;
  const uint32_t words = (uint32_t{mod[first + 22]} << 8) | mod[first + 23];
  ASSERT_GE(words, 8u) << "the demo's first sample is too short for the cases";

  struct Case {
    uint16_t loop_start_words;
    uint16_t loop_words;
    bool loops;
    uint32_t loop_start;  // frames (8-bit MOD samples: one byte a frame)
    uint32_t loop_end;
  };
  const Case cases[] = {
      {0, 0, false, 0, 0}, {0, 1, false, 0, 2}, {2, 1, false, 4, 6},
      {0, 2, true, 0, 4},  {2, 3, true, 4, 10},
  };
  for (const Case &c : cases) {
    Bytes patched = mod;
    PutU16BE(patched, first + 26, c.loop_start_words);
    PutU16BE(patched, first + 28, c.loop_words);
    ModuleReadResult read = ReadModule(patched.data(), static_cast<uint32_t>(patched.size()));
    ASSERT_NE(read.song, nullptr) << read.error;
    SongPtr song(read.song);
    ASSERT_GE(song->header.num_samples, 1u);
    const SampleRecord &s = song->samples[0];
    SCOPED_TRACE(testing::Message() << "loop start " << c.loop_start_words << " words, length " << c.loop_words);
    EXPECT_EQ((s.flags & SMP_FLAG_LOOP) != 0, c.loops);
    if (c.loops) {
      EXPECT_EQ(s.loop_start, c.loop_start);
      EXPECT_EQ(s.loop_end, c.loop_end);
    }
  }
}

}  // namespace
}  // namespace unkwz
