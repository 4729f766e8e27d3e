// SPDX-License-Identifier: Zlib
// ModPlug's 4-bit ADPCM samples in XM files: the demo XM with one sample
// coded that way is the original, and libxmp's own ADPCM decoder says what
// the reader must find.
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

const int8_t kSteps[16] = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};

// Each value as the step that comes nearest, from the value reached so far.
Bytes Adpcm(const int8_t *values, uint32_t length) {
  Bytes out(kSteps, kSteps + 16);
  int8_t at = 0;
  for (uint32_t k = 0; k < length; ++k) {
    int best = 0;
    for (int i = 1; i < 16; ++i)
      if (std::abs(values[k] - static_cast<int8_t>(at + kSteps[i])) < std::abs(values[k] - static_cast<int8_t>(at + kSteps[best])))
        best = i;
    at = static_cast<int8_t>(at + kSteps[best]);
    if (k % 2 == 0) out.push_back(static_cast<uint8_t>(best));
    else out.back() |= static_cast<uint8_t>(best << 4);
  }
  return out;
}

TEST(XmAdpcm, ReadAsLibxmpReadsIt) {
  SongPtr song(MakeDemoSong(ModuleFormat::kXm));
  const Bytes xm = DecodeWithLibrary(PackSong(*song, PackOptions{})).module;
  ASSERT_FALSE(xm.empty());
  // Walk to the instruments; take the first 8-bit mono sample.
  size_t at = 60 + U32(xm, 60);
  for (uint32_t p = 0; p < U16(xm, 70); ++p) at += U32(xm, at) + U16(xm, at + 7);
  Bytes file;
  for (uint32_t i = 0; i < U16(xm, 72) && file.empty(); ++i) {
    const uint32_t count = U16(xm, at + 27);
    const size_t headers = at + U32(xm, at);
    const uint32_t header_size = count ? U32(xm, at + 29) : 0;
    size_t data = headers + count * header_size;
    for (uint32_t k = 0; k < count; ++k) {
      const size_t h = headers + k * header_size;
      const uint32_t length = U32(xm, h);
      if ((xm[h + 14] & 0x30) == 0 && length > 100 && file.empty()) {
        // The sample's delta bytes made into values, then coded as ADPCM.
        std::vector<int8_t> values(length);
        int8_t v = 0;
        for (uint32_t n = 0; n < length; ++n) values[n] = v = static_cast<int8_t>(v + static_cast<int8_t>(xm[data + n]));
        const Bytes coded = Adpcm(values.data(), length);
        file.assign(xm.begin(), xm.begin() + static_cast<long>(data));
        file[h + 17] = 0xAD;
        file.insert(file.end(), coded.begin(), coded.end());
        file.insert(file.end(), xm.begin() + static_cast<long>(data + length), xm.end());
      }
      data += U32(xm, h);
    }
    at = data;
  }
  ASSERT_FALSE(file.empty()) << "the demo XM has no 8-bit mono sample";

  EXPECT_EQ(RepackedSongDifferences(file), "");
}
}  // namespace

}  // namespace unkwz
