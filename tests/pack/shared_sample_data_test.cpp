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
#include "support/song_ptr.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

void Put16(Bytes &b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void Put32(Bytes &b, size_t at, uint32_t v) { Put16(b, at, v), Put16(b, at + 2, v >> 16); }
uint32_t U16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }

// A sample-mode IT file whose `count` sample headers all hold 8-bit PCM of
// `length` frames: header k points at the data block's start plus k x `step`.
Bytes ItSharingData(uint32_t count, uint32_t length, uint32_t step) {
  Bytes f(0xC0, 0);
  std::memcpy(f.data(), "IMPM", 4);
  Put16(f, 0x20, 2), Put16(f, 0x24, count), Put16(f, 0x26, 1);
  Put16(f, 0x28, 0x0214), Put16(f, 0x2A, 0x0214), Put16(f, 0x2C, 0x0009);
  f[0x30] = 128, f[0x31] = 48, f[0x32] = 6, f[0x33] = 125, f[0x34] = 128;
  for (int c = 0; c < 64; ++c) f[0x40 + c] = 32, f[0x80 + c] = 64;
  f.push_back(0), f.push_back(255);  // orders
  const size_t pointers = f.size();
  f.resize(f.size() + 4 * (count + 1), 0);
  const size_t headers = f.size();
  f.resize(headers + 80 * count, 0);
  const size_t pattern = f.size();
  Put32(f, pointers + 4 * count, static_cast<uint32_t>(pattern));
  const Bytes cells = {0x81, 0x03, 60, 1, 0};  // a note on the first of 64 rows
  Bytes p(8, 0);
  Put16(p, 0, static_cast<uint32_t>(cells.size() + 63)), Put16(p, 2, 64);
  p.insert(p.end(), cells.begin(), cells.end());
  p.resize(p.size() + 63, 0);
  f.insert(f.end(), p.begin(), p.end());
  const size_t data = f.size();
  for (uint32_t k = 0; k < length + step * count; ++k) f.push_back(static_cast<uint8_t>(k * 7 ^ k >> 5));
  for (uint32_t s = 0; s < count; ++s) {
    const size_t h = headers + 80 * s;
    Put32(f, pointers + 4 * s, static_cast<uint32_t>(h));
    std::memcpy(f.data() + h, "IMPS", 4);
    f[h + 0x11] = 64, f[h + 0x12] = 0x01, f[h + 0x13] = 64, f[h + 0x2E] = 0x01;
    Put32(f, h + 0x30, length);
    Put32(f, h + 0x3C, 8363);
    Put32(f, h + 0x48, static_cast<uint32_t>(data + s * step));
  }
  return f;
}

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
