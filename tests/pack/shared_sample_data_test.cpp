// SPDX-License-Identifier: Zlib
// Sample headers that point at the same data: each distinct piece of data
// is decoded once and shared, the values a file decodes in all are bounded
// by its size, and the memory limit refuses a song that needs more. Work is
// counted in sample values decoded, never timed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/readers/module_reader.h"
#include "pack/repack_compare.h"
#include "support/decode_helpers.h"
#include "support/it_sharing_data.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

uint32_t U16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }

struct Outcome {
  bool read;
  std::string error;
  uint64_t values;
};
Outcome Read(const Bytes &file, const ReadLimits &limits = {}) {
  ModuleReadResult result = ReadModule(file.data(), static_cast<uint32_t>(file.size()), limits);
  const Outcome out{result.song != nullptr, result.error, SampleValuesDecoded(result)};
  FreeSong(result.song);
  return out;
}

TEST(SharedSampleData, ItHeadersPointingAtOneBlockDecodeItOnce) {
  constexpr uint32_t kLength = 20000;
  const Bytes one = ItSharingData(1, kLength, 0), many = ItSharingData(200, kLength, 0);
  const Outcome single = Read(one), shared = Read(many);
  ASSERT_TRUE(single.read) << single.error;
  ASSERT_TRUE(shared.read) << shared.error;
  EXPECT_EQ(single.values, kLength);
  EXPECT_EQ(shared.values, kLength);
  // And every sample plays the data, in libxmp's eyes too.
  EXPECT_EQ(RepackedSongDifferences(many), "");
}

TEST(SharedSampleData, OverlappingDataIsBoundedByTheFileSize) {
  // Headers one byte apart: distinct data, each decoded; 200 of them ask for
  // far more values than the file could hold.
  const Bytes overlapping = ItSharingData(200, 40000, 1);
  const Outcome refused = Read(overlapping);
  EXPECT_FALSE(refused.read);
  EXPECT_NE(refused.error.find("more values than a file of this size can hold"), std::string::npos) << refused.error;
  // A few are well within it, and read.
  const Outcome few = Read(ItSharingData(4, 40000, 1));
  EXPECT_TRUE(few.read) << few.error;
  EXPECT_EQ(few.values, 4u * 40000);
}

TEST(SharedSampleData, S3mHeadersPointingAtOneBlockDecodeItOnce) {
  SongPtr song(MakeDemoSong(ModuleFormat::kS3m));
  Bytes s3m = DecodeWithLibrary(PackSong(*song, PackOptions{})).module;
  const uint32_t orders = U16(s3m, 0x20), samples = U16(s3m, 0x22);
  ASSERT_GE(samples, 2u);
  // Every sample header a copy of the first one's data fields.
  const size_t first = 16 * U16(s3m, 0x60 + orders);
  for (uint32_t s = 1; s < samples; ++s) {
    const size_t h = 16 * U16(s3m, 0x60 + orders + 2 * s);
    std::memcpy(s3m.data() + h + 0x0D, s3m.data() + first + 0x0D, 0x20 - 0x0D + 1);
  }
  const uint32_t length = U16(s3m, first + 0x10) | U16(s3m, first + 0x12) << 16;
  const uint32_t channels = (s3m[first + 0x1F] & 2) ? 2 : 1;
  const Outcome read = Read(s3m);
  ASSERT_TRUE(read.read) << read.error;
  EXPECT_EQ(read.values, static_cast<uint64_t>(length) * channels);
  EXPECT_EQ(RepackedSongDifferences(s3m), "");
}

TEST(SharedSampleData, MemoryLimitRefusesASongThatNeedsMore) {
  const Bytes file = ItSharingData(4, 40000, 1);
  ReadLimits tight;
  tight.memory_limit = 100000;  // less than the 160000 values need
  const Outcome refused = Read(file, tight);
  EXPECT_FALSE(refused.read);
  EXPECT_EQ(refused.error.rfind("sample 1: packing the song takes more than the memory limit", 0), 0u) << refused.error;
  ReadLimits roomy;
  roomy.memory_limit = 64u << 20;
  EXPECT_TRUE(Read(file, roomy).read);
}
}  // namespace

}  // namespace unkwz
