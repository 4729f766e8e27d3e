// SPDX-License-Identifier: Zlib
#include "pack/kwz_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "container/unpack.h"
#include "pack/lz77.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

// "ABAB" packs to 41 64 42 01: the first byte, one control byte (literal,
// then a two-byte match at distance 2), the literal and the offset byte.
const Bytes kSong = {'A', 'B', 'A', 'B'};
// Stored as they are after the packed song, so the same three bytes end both expected files below.
const Bytes kSamples = {9, 8, 7};

TEST(BuildKwzFile, Version4HasNoPackedSize) {
  const Bytes expected = {'K', 'W', 'Z', 4, 4, 0, 0, 0, 0x41, 0x64, 0x42, 0x01, 9, 8, 7};
  EXPECT_EQ(BuildKwzFile(4, kSong, kSamples), expected);
}

TEST(BuildKwzFile, Version5StoresThePackedSize) {
  // Both sizes are little-endian and both are 4 here: four song bytes pack to four. The round trip
  // below has sizes that differ.
  const Bytes expected = {'K', 'W', 'Z', 5, 4, 0, 0, 0, 4, 0, 0, 0, 0x41, 0x64, 0x42, 0x01, 9, 8, 7};
  EXPECT_EQ(BuildKwzFile(5, kSong, kSamples), expected);
}

TEST(BuildKwzFile, SampleAreaFollowsTheConsumedBytes) {
  std::mt19937 rng(8);
  Bytes song(30000);
  // Runs of 50 equal bytes, broken at every 97th position by a random one, give the packer both
  // matches and literals.
  for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<uint8_t>(i % 97 == 0 ? rng() : i / 50);
  Bytes samples(500);
  for (auto &s : samples) s = static_cast<uint8_t>(rng());
  for (uint8_t version : {uint8_t{3}, uint8_t{5}}) {
    const Bytes file = BuildKwzFile(version, song, samples);
    ASSERT_TRUE(IsKwzSignature(file.data(), static_cast<uint32_t>(file.size())));
    const uint32_t header = ContainerHeaderSize(version);
    // The top byte is widened first because shifting a byte of 128 or more left by 24 would
    // overflow int.
    const uint32_t unpacked = file[4] | (file[5] << 8) | (file[6] << 16) | (uint32_t{file[7]} << 24);
    ASSERT_EQ(unpacked, song.size());
    std::unique_ptr<uint8_t[]> out(new uint8_t[unpacked]());
    // The view runs on through the samples, so the unpacker has to stop by output size, and
    // r.consumed tells where the packed song ends.
    const UnpackResult r = UnpackSongData(
        ByteView{file.data() + header, static_cast<uint32_t>(file.size() - header)}, out.get(), unpacked);
    ASSERT_EQ(r.status, Status::kOk);
    EXPECT_TRUE(std::equal(song.begin(), song.end(), out.get()));
    if (version == 5) {
      const uint32_t stored = file[8] | (file[9] << 8) | (file[10] << 16) | (uint32_t{file[11]} << 24);
      EXPECT_EQ(stored, r.consumed);
    }
    EXPECT_EQ(Bytes(file.begin() + header + r.consumed, file.end()), samples) << int(version);
  }
}
}  // namespace

}  // namespace unkwz
