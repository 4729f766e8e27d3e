// SPDX-License-Identifier: Zlib
// Instruments of the IT 1 layout: the demo IT module with its instruments
// rewritten in that layout is the original; libxmp, which reads both
// layouts, must see the same song in the module rebuilt from it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/demo_song.h"
#include "pack/module_pack.h"
#include "pack/packer.h"
#include "pack/readers/module_reader.h"
#include "support/decode_helpers.h"
#include "support/song_ptr.h"
#include "pack/repack_compare.h"
#include "support/xmp_compare.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

uint32_t U16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const Bytes &b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// The IT 2 instrument at `at` rewritten in place in the IT 1 layout.
void ToOldLayout(Bytes &f, size_t at) {
  Bytes old(554, 0);
  std::memcpy(old.data(), f.data() + at, 16);  // magic and file name
  const size_t env = at + 0x130;
  old[0x11] = f[env] & 0x0F;                   // envelope flags
  old[0x12] = f[env + 2], old[0x13] = f[env + 3];  // loop
  old[0x14] = f[env + 4], old[0x15] = f[env + 5];  // sustain loop
  const uint32_t fadeout = U16(f, at + 0x14) / 2;
  old[0x18] = static_cast<uint8_t>(fadeout), old[0x19] = static_cast<uint8_t>(fadeout >> 8);
  old[0x1A] = f[at + 0x11];       // new note action
  old[0x1B] = f[at + 0x12] != 0;  // duplicate note check
  std::memcpy(old.data() + 0x20, f.data() + at + 0x20, 26);
  std::memcpy(old.data() + 0x40, f.data() + at + 0x40, 240);
  const uint32_t nodes = std::min<uint32_t>(f[env + 1], 24);
  for (uint32_t i = 0; i < nodes; ++i) {
    old[0x1F8 + 2 * i] = static_cast<uint8_t>(std::min<uint32_t>(U16(f, env + 7 + 3 * i), 254));
    old[0x1F9 + 2 * i] = f[env + 6 + 3 * i];
  }
  old[0x1F8 + 2 * nodes] = 0xFF;
  std::memcpy(f.data() + at, old.data(), old.size());
}

TEST(ItOldInstruments, ReadAsLibxmpReadsThem) {
  SongPtr song(MakeDemoSong(ModuleFormat::kIt));
  ASSERT_NE(song->header.flags & SONG_FLAG_INSTRUMENT_MODE, 0u);
  Bytes file = DecodeWithLibrary(PackSong(*song, PackOptions{})).module;
  ASSERT_FALSE(file.empty());
  file[0x2A] = 0x00, file[0x2B] = 0x01;  // compatible with 1.00
  const uint32_t orders = U16(file, 0x20), instruments = U16(file, 0x22);
  ASSERT_GT(instruments, 0u);
  for (uint32_t i = 0; i < instruments; ++i) ToOldLayout(file, U32(file, 0xC0 + orders + 4 * i));

  EXPECT_EQ(RepackedSongDifferences(file), "");
}
}  // namespace

}  // namespace unkwz
