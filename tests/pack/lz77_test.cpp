// SPDX-License-Identifier: Zlib
#include "pack/lz77.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/unpack.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes &data) { return CompressSongData(data.data(), data.size()); }

// Unpacks from an exactly sized heap copy and checks that the whole stream
// was used and the data came back.
void ExpectRoundTrip(const Bytes &data, const char *what) {
  const Bytes packed = Compress(data);
  std::unique_ptr<uint8_t[]> in(new uint8_t[packed.size()]);
  std::memcpy(in.get(), packed.data(), packed.size());
  std::unique_ptr<uint8_t[]> out(new uint8_t[data.size()]());
  const UnpackResult r = UnpackSongData(ByteView{in.get(), static_cast<uint32_t>(packed.size())}, out.get(),
                                        static_cast<uint32_t>(data.size()));
  ASSERT_EQ(r.status, Status::kOk) << what;
  EXPECT_EQ(r.consumed, packed.size()) << what;
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.get())) << what;
}

// What kinds of token a packed stream is made of. Reads the stream on its
// own, independently of the unpacker, and tallies each token.
struct TokenCounts {
  int literals = 0;
  int near_matches = 0;    // new offset below 1280
  int middle_matches = 0;  // new offset 1280 to 31999
  int far_matches = 0;     // new offset 32000 or more
  int repeats = 0;         // at the previous distance
  int one_byte_repeats = 0;
};

TokenCounts CountTokens(const Bytes &packed, size_t unpacked_size) {
  TokenCounts counts;
  size_t at = 1;
  int bits_left = 0;
  uint8_t control = 0;
  const auto bit = [&]() -> int {
    if (bits_left == 0) {
      control = packed.at(at++);
      bits_left = 8;
    }
    --bits_left;
    return (control >> bits_left) & 1;
  };
  const auto gamma = [&]() -> uint64_t {
    uint64_t v = 1;
    do v = 2 * v + bit();
    while (bit());
    return v;
  };
  size_t written = unpacked_size == 0 ? 0 : 1;
  while (written < unpacked_size) {
    if (bit() == 0) {
      ++at;
      ++counts.literals;
      ++written;
      continue;
    }
    const uint64_t g = gamma();
    uint64_t bonus = 0;
    if (g == 2) {
      ++counts.repeats;
    } else {
      const uint64_t offset = (g - 3) * 256 + packed.at(at++);
      bonus = 1 + (offset >= 1280) + (offset >= 32000);
      if (offset < 1280) ++counts.near_matches;
      else if (offset < 32000) ++counts.middle_matches;
      else ++counts.far_matches;
    }
    const int code = 2 * bit();
    const uint64_t c = code + bit();
    const uint64_t length = (c != 0 ? c : gamma() + 2) + bonus;
    if (g == 2 && length == 1) ++counts.one_byte_repeats;
    written += length;
  }
  EXPECT_EQ(written, unpacked_size);
  EXPECT_EQ(at, packed.size());
  return counts;
}

Bytes RandomBytes(std::mt19937 &rng, size_t n, int alphabet = 256) {
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  Bytes b(n);
  for (auto &v : b) v = static_cast<uint8_t>(pick(rng));
  return b;
}

void Append(Bytes &to, const Bytes &from) { to.insert(to.end(), from.begin(), from.end()); }

// Something shaped like song data: zero-padded names, a mostly empty fixed
// header, an order list, track streams of recurring events, and instrument
// records that differ in a few fields.
Bytes SongLikeData(std::mt19937 &rng) {
  Bytes d;
  const std::string title = "a song with a title";
  Append(d, Bytes(title.begin(), title.end()));
  d.resize(d.size() + 32 - title.size(), 0);
  Bytes header(422, 0);
  for (int i = 0; i < 40; ++i) header[rng() % header.size()] = static_cast<uint8_t>(rng());
  Append(d, header);
  for (int i = 0; i < 64; ++i) d.push_back(static_cast<uint8_t>(i % 24));
  const Bytes events[] = {{0x81, 0x30, 0x01}, {0x82, 0x0C}, {0x40}, {0x81, 0x37, 0x02}, {0x90, 0x0A, 0x20}};
  for (int track = 0; track < 300; ++track) {
    const int rows = 16 + static_cast<int>(rng() % 48);
    for (int row = 0; row < rows; ++row) Append(d, events[(rng() % 7 == 0) ? rng() % 5 : row % 3]);
    d.push_back(0);
  }
  for (int instrument = 0; instrument < 40; ++instrument) {
    Bytes record(240, 0);
    for (int i = 0; i < 120; ++i) record[i] = static_cast<uint8_t>(i / 2);  // note map
    record[130] = static_cast<uint8_t>(instrument);
    for (int i = 0; i < 6; ++i) record[140 + rng() % 100] = static_cast<uint8_t>(rng());
    Append(d, record);
  }
  return d;
}

// Bytes in which no two-byte string occurs twice, so that a test alone
// decides where the data repeats itself: each next byte is the first, in a
// fixed scrambled order, that makes a pair not seen before. A prefix of the
// sequence for a larger n is the sequence for n.
Bytes UniquePairs(size_t n) {
  Bytes b;
  b.reserve(n);
  std::vector<bool> seen(65536, false);
  uint8_t last = 0;
  b.push_back(last);
  while (b.size() < n) {
    bool placed = false;
    for (uint32_t k = 0; k < 256 && !placed; ++k) {
      const uint8_t next = static_cast<uint8_t>(last * 31 + 17 + k);
      const uint32_t pair = static_cast<uint32_t>(last) << 8 | next;
      if (seen[pair]) continue;
      seen[pair] = true;
      b.push_back(next);
      last = next;
      placed = true;
    }
    if (!placed) break;
  }
  return b;
}

// The shortest match at a new offset grows by one at distances 1281 and
// 32001 (offsets 1280 and 32000). Data whose only repeats are two or three
// bytes at exactly those distances, or one byte nearer, must come back,
// whatever tokens the compressor chose for them.
TEST(CompressSongData, ShortestMatchesAtTheDistancesWhereTheMinimumGrows) {
  for (uint32_t distance : {1280u, 1281u, 1282u, 32000u, 32001u, 32002u}) {
    for (uint32_t length : {2u, 3u, 4u}) {
      Bytes data = UniquePairs(distance + 64);
      ASSERT_EQ(data.size(), distance + 64);
      const size_t from = data.size() - distance;
      for (uint32_t i = 0; i < length; ++i) data.push_back(data[from + i]);
      // A byte that makes no new repeat ends the match, then more unique bytes.
      const Bytes tail = UniquePairs(distance + 64 + 200);
      data.insert(data.end(), tail.end() - 100, tail.end());
      const std::string what = "distance " + std::to_string(distance) + " length " + std::to_string(length);
      ExpectRoundTrip(data, what.c_str());
    }
  }
}

TEST(CompressSongData, EmptyInputIsTheSingleByteZero) { EXPECT_EQ(Compress({}), Bytes{0}); }

TEST(CompressSongData, SmallInputsTakeTheCheapestCode) {
  // Expected streams worked out by hand from bit costs: literal 9 bits, a
  // match at distance 2 costs 1 + 2 (g = 3) + 8 + its length code, a repeat
  // of one byte 1 + 2 + 2.
  const struct {
    const char *data;
    Bytes packed;
  } cases[] = {
      {"Q", {'Q'}},
      // literal B, match length 2 (bits 0 | 1 10 01): 13 bits against 18.
      {"ABAB", {0x41, 0x64, 0x42, 0x01}},
      // literal B, match length 6 (n = 5: 00 then gamma 3): the worked example.
      {"ABABABAB", {0x41, 0x62, 0x42, 0x01}},
      // then literal X and the last B as a one-byte repeat at distance 2
      // (5 bits against a 9-bit literal): bits 0 | 1 10 01 | 0 | 1 . 00 01.
      {"ABABXB", {0x41, 0x65, 0x42, 0x01, 'X', 0x10}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Compress(Bytes(c.data, c.data + std::strlen(c.data))), c.packed) << c.data;
  }
}

TEST(CompressSongData, RoundTripsExactly) {
  std::mt19937 rng(12345);
  ExpectRoundTrip({}, "empty");
  ExpectRoundTrip({0x7F}, "one byte");
  ExpectRoundTrip(RandomBytes(rng, 100000), "random");
  ExpectRoundTrip(Bytes(200000, 0), "run of zeros");
  for (size_t period = 1; period <= 9; ++period) {
    const Bytes unit = RandomBytes(rng, period);
    Bytes d;
    while (d.size() < 5000 + period) Append(d, unit);
    ExpectRoundTrip(d, "short period");
  }
  Bytes far = RandomBytes(rng, 40000);
  Append(far, RandomBytes(rng, 1000));
  Append(far, Bytes(far.begin(), far.begin() + 40000));
  ExpectRoundTrip(far, "repeat beyond 32000 bytes");
  ExpectRoundTrip(SongLikeData(rng), "song-like");
}

TEST(CompressSongData, RoundTripsManySmallLowEntropyInputs) {
  // Small alphabets give dense short matches, repeats and every length code.
  std::mt19937 rng(777);
  for (int i = 0; i < 300; ++i) {
    const size_t size = rng() % 3000;
    const int alphabet = 1 + static_cast<int>(rng() % 4);
    Bytes d = RandomBytes(rng, size, alphabet);
    if (i % 3 == 0 && size > 100) {  // and a stretch copied from far back
      std::copy(d.begin(), d.begin() + size / 4, d.end() - size / 4);
    }
    ExpectRoundTrip(d, "low entropy");
  }
}

TEST(CompressSongData, UsesEveryKindOfToken) {
  std::mt19937 rng(99);
  const Bytes far_block = RandomBytes(rng, 40000);
  const Bytes middle_block = RandomBytes(rng, 5000);
  const Bytes near_block = RandomBytes(rng, 600);
  const Bytes small = RandomBytes(rng, 64);
  Bytes d = far_block;
  Append(d, middle_block);
  Append(d, middle_block);  // again 5000 bytes later
  Append(d, near_block);
  Append(d, near_block);  // again 600 bytes later
  Append(d, small);
  Append(d, small);  // a match at distance 64
  // Every other byte of the block changed: the unchanged ones are one-byte
  // repeats at distance 128 once that distance has been used.
  Bytes alternating = small;
  Append(alternating, small);
  for (size_t i = 16; i < alternating.size(); i += 2) alternating[i] ^= 0x5A;
  Append(d, alternating);
  Append(d, far_block);  // again some 51000 bytes later
  const Bytes packed = Compress(d);
  const TokenCounts counts = CountTokens(packed, d.size());
  EXPECT_GT(counts.literals, 0);
  EXPECT_GT(counts.near_matches, 0);
  EXPECT_GT(counts.middle_matches, 0);
  EXPECT_GT(counts.far_matches, 0);
  EXPECT_GT(counts.repeats, 0);
  EXPECT_GT(counts.one_byte_repeats, 0);
  ExpectRoundTrip(d, "every kind");
}

TEST(CompressSongData, RepetitiveDataShrinksFar) {
  const uint8_t unit[7] = {3, 1, 4, 1, 5, 9, 2};
  Bytes d(1 << 20);
  for (size_t i = 0; i < d.size(); ++i) d[i] = unit[i % 7];
  const Bytes packed = Compress(d);
  EXPECT_LT(packed.size(), d.size() / 100);
  ExpectRoundTrip(d, "7-byte pattern");
}

TEST(CompressSongData, SongLikeDataShrinks) {
  std::mt19937 rng(5);
  const Bytes d = SongLikeData(rng);
  EXPECT_LT(Compress(d).size(), d.size() / 2);
}

TEST(CompressSongData, RandomDataGrowsOnlyByTheLiteralBits) {
  // No match pays off in random bytes; each literal costs 9 bits.
  std::mt19937 rng(3);
  const Bytes d = RandomBytes(rng, 50000);
  EXPECT_LE(Compress(d).size(), d.size() + d.size() / 8 + 2);
}
}  // namespace

}  // namespace unkwz
