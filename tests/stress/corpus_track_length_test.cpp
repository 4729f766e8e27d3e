// SPDX-License-Identifier: Zlib
// Track lengths in real files: one of 2^31 or more is a block that can never
// be allocated, so the decode fails with 3, while one that merely runs past
// the end of the song data keeps the bytes there and decodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/kwz_file.h"
#include "song_layout.h"
#include "support/corpus.h"
#include "support/decode_helpers.h"
#include "unkwz.h"

namespace unkwz {
namespace {
void PutU32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(CorpusTrackLength, TwoToThe31OrMoreFailsAndLessDecodes) {
  const struct {
    uint32_t length;
    int result;
  } cases[] = {{0x80000000u, UNKWZ_RESULT_DECODE_FAILED},
               {0xFFFFFFFFu, UNKWZ_RESULT_DECODE_FAILED},
               {0x7FFFFFFFu, UNKWZ_RESULT_OK}};
  int files = 0;
  for (const CorpusEntry &entry : CorpusManifest()) {
    for (const std::string &variant : entry.variants) {
      const std::vector<uint8_t> kwz = ReadWholeFile(CorpusKwzPath(entry, variant));
      if (kwz.size() > 16 * 1024) continue;  // the small files show it as well
      KwzParts parts;
      ASSERT_TRUE(SplitKwzFile(kwz.data(), kwz.size(), UINT32_MAX, &parts)) << entry.module;
      const SongLayout layout = WalkSongData(parts.song_data.data(), parts.song_data.size(), parts.version);
      if (layout.track_spans.empty()) continue;
      // The last track: what follows it (instruments, samples) is then read
      // from whatever the length leaves.
      const size_t at = layout.track_spans.back().length_offset;
      for (const auto &c : cases) {
        std::vector<uint8_t> song_data = parts.song_data;
        PutU32(song_data, at, c.length);
        const std::vector<uint8_t> changed = BuildKwzFile(parts.version, song_data, parts.sample_area);
        for (uint32_t flags : {0u, static_cast<uint32_t>(UNKWZ_SKIP_SAMPLES)}) {
          EXPECT_EQ(DecodeWithLibrary(changed, flags).result, c.result)
              << variant << " " << entry.module << ", length " << std::hex << c.length << ", flags " << flags;
        }
      }
      ++files;
    }
  }
  EXPECT_GE(files, 40);
}
}  // namespace

}  // namespace unkwz
