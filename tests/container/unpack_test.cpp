// SPDX-License-Identifier: Zlib
#include "container/unpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "container/stream_builder.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

struct Unpacked {
  Status status;
  uint32_t consumed;
  Bytes data;
};

// Input and output live in heap blocks of exactly their size, so that
// AddressSanitizer reports any access past either end.
Unpacked Unpack(const Bytes &packed, uint32_t unpacked_size) {
  std::unique_ptr<uint8_t[]> in(new uint8_t[packed.size()]);
  if (!packed.empty()) std::memcpy(in.get(), packed.data(), packed.size());
  std::unique_ptr<uint8_t[]> out(new uint8_t[unpacked_size]());
  const UnpackResult r =
      UnpackSongData(ByteView{in.get(), static_cast<uint32_t>(packed.size())}, out.get(), unpacked_size);
  return {r.status, r.consumed, Bytes(out.get(), out.get() + unpacked_size)};
}

Bytes Text(const char *s) { return Bytes(s, s + std::strlen(s)); }

const Bytes kWorkedExample = {0x41, 0x62, 0x42, 0x01};

TEST(UnpackSongData, WorkedExampleFillsEightBytes) {
  const Unpacked r = Unpack(kWorkedExample, 8);
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_EQ(r.consumed, 4u);
  EXPECT_EQ(r.data, Text("ABABABAB"));
}

TEST(UnpackSongData, WorkedExampleStopsQuietlyWhenTheMatchDoesNotFit) {
  // The match of length 6 meets only 4 bytes of room: it is dropped, the
  // rest stays zero, and its bytes still count.
  const Unpacked r = Unpack(kWorkedExample, 6);
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_EQ(r.consumed, 4u);
  EXPECT_EQ(r.data, (Bytes{'A', 'B', 0, 0, 0, 0}));
}

TEST(UnpackSongData, BuilderReproducesTheWorkedExample) {
  // Literal B; match with g = 3, x = 1; length code 0,0 then gamma 3 (n = 5).
  StreamBuilder b('A');
  b.Literal('B').NewOffset(1).Bits({0, 0}).Gamma(3);
  EXPECT_EQ(b.bytes(), kWorkedExample);
}

TEST(UnpackSongData, NoSongDataCountsTheFirstByte) {
  EXPECT_EQ(Unpack({0x00}, 0).consumed, 1u);
  const Unpacked r = Unpack({0x41, 0x99, 0x99}, 0);
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_EQ(r.consumed, 1u);
  // Even that byte must exist.
  EXPECT_EQ(Unpack({}, 0).status, Status::kCorrupt);
}

TEST(UnpackSongData, LengthBonusGrowsAtOffsets1280And32000) {
  // The length code 0,1 (n = 1) is followed by the marker literal 0xEE, so the
  // number of copied bytes shows where the marker lands. Length = 1 + bonus.
  const struct {
    uint32_t offset;
    uint32_t length;
  } cases[] = {{1279, 2}, {1280, 3}, {31999, 3}, {32000, 4}};
  Bytes prefix;
  for (uint32_t i = 0; i < 32001; ++i) prefix.push_back(static_cast<uint8_t>(i * 131 + (i >> 8)));
  for (const auto &c : cases) {
    StreamBuilder b(prefix[0]);
    for (size_t i = 1; i < prefix.size(); ++i) b.Literal(prefix[i]);
    b.NewOffset(c.offset).Bits({0, 1}).Literal(0xEE);

    Bytes expected = prefix;
    for (uint32_t i = 0; i < c.length; ++i) expected.push_back(expected[expected.size() - c.offset - 1]);
    expected.push_back(0xEE);
    const Unpacked r = Unpack(b.bytes(), static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(r.status, Status::kOk) << c.offset;
    EXPECT_EQ(r.consumed, b.bytes().size()) << c.offset;
    EXPECT_TRUE(r.data == expected) << "offset " << c.offset;
  }
}

TEST(UnpackSongData, PreviousDistanceMatchCanCopyOneByte) {
  // Bits: 0 (literal B) | 1, 1 0 (g = 3), 0 1 (n = 1) | 1, 0 0 (g = 2), 0 1 | 0 (literal Z).
  // The first control byte 0110 0110 runs out inside the second gamma, whose
  // last bit opens the control byte 0010 xxxx after the offset byte 0x01.
  const Bytes packed = {0x41, 0x66, 0x42, 0x01, 0x20, 0x5A};
  const Unpacked r = Unpack(packed, 6);
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_EQ(r.consumed, 6u);
  EXPECT_EQ(r.data, Text("ABABAZ"));  // AB, the match AB, one byte A from 2 back, Z
}

TEST(UnpackSongData, ControlByteFetchedInsideAGamma) {
  // 0x03 = six literal bits, the match bit and the first gamma bit (1); the
  // gamma's continuation bit is the top bit of 0x20, fetched after the six
  // literals and before the offset byte 0x01. Then length bits 0,1: n = 1,
  // length 2 from distance 2.
  const Bytes packed = {0x41, 0x03, 'B', 'C', 'D', 'E', 'F', 'G', 0x20, 0x01};
  const Unpacked r = Unpack(packed, 9);
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_EQ(r.consumed, 10u);
  EXPECT_EQ(r.data, Text("ABCDEFGFG"));
}

TEST(UnpackSongData, MatchPlacementAgainstOutputStartAndRoom) {
  // 'A' then bits 1, 1 0 (g = 3), x, 0 1: a match of length 2 at distance x + 1.
  const struct {
    uint8_t x;
    uint32_t unpacked_size;
    Status status;
    Bytes data;
  } cases[] = {
      {0, 3, Status::kOk, {'A', 'A', 'A'}},       // distance 1 = bytes written
      {1, 3, Status::kCorrupt, {}},               // distance 2 reaches before the start
      {1, 2, Status::kOk, {'A', 0}},              // does not fit: stops before the distance test
  };
  for (const auto &c : cases) {
    const Unpacked r = Unpack({0x41, 0xC8, c.x}, c.unpacked_size);
    EXPECT_EQ(r.status, c.status) << int(c.x) << " " << c.unpacked_size;
    if (c.status == Status::kOk) {
      EXPECT_EQ(r.data, c.data);
      EXPECT_EQ(r.consumed, 3u);
    }
  }
}

TEST(UnpackSongData, PreviousDistanceBeforeAnyDistanceFails) {
  // Bits 1, 0 0 (g = 2), 0 1.
  EXPECT_EQ(Unpack({0x41, 0x88}, 4).status, Status::kCorrupt);
}

TEST(UnpackSongData, CutStreamFails) {
  for (size_t keep = 0; keep < kWorkedExample.size(); ++keep) {
    const Bytes cut(kWorkedExample.begin(), kWorkedExample.begin() + keep);
    EXPECT_EQ(Unpack(cut, 8).status, Status::kCorrupt) << keep;
  }
  // The offset byte is needed before the match is found not to fit.
  EXPECT_EQ(Unpack({0x41, 0x62, 0x42}, 6).status, Status::kCorrupt);
}

TEST(UnpackSongData, EndlessGammaRunsDryAndFails) {
  // Every bit 1: a match whose offset gamma never ends until the stream does.
  Bytes packed(20000, 0xFF);
  packed[0] = 'A';
  EXPECT_EQ(Unpack(packed, 100).status, Status::kCorrupt);
}

TEST(UnpackSongData, HugeGammaValuesEndCleanly) {
  // A length gamma of 20001 value bits: far beyond any room, so decoding
  // stops quietly having read the whole token.
  StreamBuilder length('A');
  length.NewOffset(0).Bits({0, 0});
  for (int i = 0; i < 20000; ++i) length.Bits({1, 1});
  length.Bits({1, 0});
  const Unpacked r = Unpack(length.bytes(), 100);
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_EQ(r.consumed, length.bytes().size());
  EXPECT_EQ(r.data[0], 'A');
  EXPECT_EQ(r.data[1], 0);

  // The same for an offset gamma: a length that fits, a distance that cannot.
  StreamBuilder offset('A');
  offset.Bit(1);
  for (int i = 0; i < 20000; ++i) offset.Bits({1, 1});
  offset.Bits({1, 0}).Byte(0).Bits({0, 1});
  EXPECT_EQ(Unpack(offset.bytes(), 100).status, Status::kCorrupt);
}

TEST(KwzSignature, MagicAndVersion) {
  // The magic alone tells a KWZ file, perhaps of an unknown version; the
  // signature also needs a version this decoder knows.
  const struct {
    Bytes bytes;
    bool ok;
    bool magic;
  } cases[] = {
      {{'K', 'W', 'Z', 0}, true, true},   {{'K', 'W', 'Z', 5, 9}, true, true}, {{'K', 'W', 'Z', 6}, false, true},
      {{'K', 'W', 'Z', 0xFF}, false, true}, {{'K', 'W', 'Y', 0}, false, false}, {{'k', 'W', 'Z', 0}, false, false},
      {{'K', 'W', 'Z'}, false, true},     {{'K', 'W'}, false, false},          {{'Z', 'W', 'K', 0}, false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IsKwzSignature(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.ok);
    EXPECT_EQ(HasKwzMagic(c.bytes.data(), c.bytes.size()), c.magic);
  }
  EXPECT_FALSE(IsKwzSignature(nullptr, 0));
  EXPECT_FALSE(HasKwzMagic(nullptr, 0));
}

TEST(KwzSignature, HeaderSizeGrowsWithThePackedSizeInVersion5) {
  EXPECT_EQ(ContainerHeaderSize(0), 8u);
  EXPECT_EQ(ContainerHeaderSize(4), 8u);
  EXPECT_EQ(ContainerHeaderSize(5), 12u);
}
}  // namespace

// Matches are copied in blocks where that gives the same bytes; these two
// cases pin down what a byte-by-byte copy does.
TEST(UnpackSongData, OverlappingMatchesRepeatWhatTheyWrite) {
  for (uint32_t distance : {1u, 3u, 7u, 8u, 9u, 16u}) {
    for (uint32_t length : {2u, 7u, 8u, 9u, 24u, 40u}) {
      StreamBuilder b('a');
      Bytes expected = {'a'};
      for (uint32_t i = 1; i < distance; ++i) {
        b.Literal(static_cast<uint8_t>('a' + i));
        expected.push_back(static_cast<uint8_t>('a' + i));
      }
      // Length code: n = length - bonus 1; 1 to 3 directly, else gamma n - 2.
      b.NewOffset(distance - 1);
      const uint32_t n = length - 1;
      if (n <= 3) {
        b.Bits({static_cast<int>(n >> 1), static_cast<int>(n & 1)});
      } else {
        b.Bits({0, 0}).Gamma(n - 2);
      }
      for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
      const Unpacked r = Unpack(b.bytes(), static_cast<uint32_t>(expected.size()) + 20);
      expected.resize(expected.size() + 20, 0);  // not reached: decoding runs dry
      EXPECT_EQ(r.status, Status::kCorrupt) << distance << " " << length;
      EXPECT_EQ(r.data, expected) << distance << " " << length;
    }
  }
}

TEST(UnpackSongData, QuietStopAfterAMatchLeavesTheRestZero) {
  // Ten literals, a match of 2 at distance 10, then a match at the same
  // distance far longer than the room: "ABCDEFGHIJAB" and zeros.
  StreamBuilder b('A');
  for (char c = 'B'; c <= 'J'; ++c) b.Literal(static_cast<uint8_t>(c));
  b.NewOffset(9).Bits({0, 1});
  b.PreviousDistance().Bits({0, 0}).Gamma(100);
  const Unpacked r = Unpack(b.bytes(), 30);
  EXPECT_EQ(r.status, Status::kOk);
  Bytes expected = Text("ABCDEFGHIJAB");
  expected.resize(30, 0);
  EXPECT_EQ(r.data, expected);
  EXPECT_EQ(r.consumed, b.bytes().size());
}

}  // namespace unkwz
