// SPDX-License-Identifier: Zlib
// The unpacker's fast loop against its careful one, the reference: for
// random, repetitive and hostile streams, all longer than the margins the
// fast loop keeps at both ends, the two give the same bytes, the same status
// and the same count of consumed bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/stream_builder.h"
#include "container/unpack.h"
#include "pack/lz77.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

struct Outcome {
  Status status;
  uint32_t consumed;
  Bytes data;
  bool operator==(const Outcome &) const = default;
};

// Exact-size heap blocks, so that the sanitizer build sees any access past them.
Outcome Run(const Bytes &packed, uint32_t unpacked_size, UnpackPath path) {
  std::unique_ptr<uint8_t[]> in(new uint8_t[packed.size()]);
  if (!packed.empty()) std::memcpy(in.get(), packed.data(), packed.size());
  std::unique_ptr<uint8_t[]> out(new uint8_t[unpacked_size]());
  const UnpackResult r =
      UnpackSongData(ByteView{in.get(), static_cast<uint32_t>(packed.size())}, out.get(), unpacked_size, path);
  return {r.status, r.consumed, Bytes(out.get(), out.get() + unpacked_size)};
}

// Both paths on one stream; returns the reference's outcome.
Outcome ExpectPathsAgree(const Bytes &packed, uint32_t unpacked_size, const std::string &what) {
  const Outcome careful = Run(packed, unpacked_size, UnpackPath::kCarefulOnly);
  const Outcome fast = Run(packed, unpacked_size, UnpackPath::kFast);
  EXPECT_EQ(fast.status, careful.status) << what;
  EXPECT_EQ(fast.consumed, careful.consumed) << what;
  EXPECT_TRUE(fast.data == careful.data) << what;
  return careful;
}

// Tokens of every kind with parameters drawn from `rng`, good and bad: near
// and far offsets (some before the start of the output), repeats (some
// before any distance), lengths from 1 to past the room, gamma codes of a
// few bits to dozens of bytes.
Bytes HostileStream(std::mt19937 &rng, uint32_t tokens, uint32_t *written_hint) {
  StreamBuilder b(static_cast<uint8_t>(rng()));
  uint32_t written = 1;
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (uint32_t t = 0; t < tokens; ++t) {
    const uint32_t kind = pick(100);
    if (kind < 45) {
      b.Literal(static_cast<uint8_t>(rng()));
      ++written;
    } else if (kind < 80) {
      // Mostly within what is written, now and then just past it.
      const uint32_t limit = written + 3;
      const uint32_t offset = pick(8) == 0 ? pick(70000) : pick(limit < 2000 ? limit : 2000);
      const uint32_t length = pick(10) == 0 ? 1 + pick(3000) : 1 + pick(12);
      b.NewOffset(offset).LengthCode(length);
      written += length + 1;
    } else if (kind < 95) {
      b.PreviousDistance().LengthCode(1 + pick(20));
      written += 5;
    } else {
      // A long run of continuation bits: a gamma value of up to 2^60.
      b.Bit(1).Gamma((uint64_t{1} << (8 + pick(52))) + rng()).Byte(static_cast<uint8_t>(rng())).LengthCode(1);
    }
  }
  *written_hint = written;
  return b.bytes();
}

// A zero-distance repeat in the middle of a long stream, where the fast
// loop decodes it, is damage, whichever way its codes fall on control bytes
// (the placement of the first literals moves it across the byte).
TEST(UnpackPaths, RepeatBeforeAnyDistanceIsDamageOnBothPaths) {
  for (uint32_t lead = 1; lead <= 24; ++lead) {
    for (uint64_t length : {uint64_t{1}, uint64_t{3}, uint64_t{40}}) {
      StreamBuilder b('a');
      for (uint32_t i = 0; i < lead; ++i) b.Literal(static_cast<uint8_t>('b' + i));
      b.PreviousDistance().LengthCode(length);
      for (uint32_t i = 0; i < 200; ++i) b.Literal(static_cast<uint8_t>(i));
      const std::string what = "lead " + std::to_string(lead) + " length " + std::to_string(length);
      EXPECT_EQ(ExpectPathsAgree(b.bytes(), 1000, what).status, Status::kCorrupt) << what;
    }
  }
}

TEST(UnpackPaths, AgreeOnRandomBytes) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 3000; ++i) {
    Bytes packed(40 + rng() % 3000);
    for (uint8_t &byte : packed) byte = static_cast<uint8_t>(rng());
    // Sizes that end inside the stream, at its end and far past it.
    const uint32_t size = static_cast<uint32_t>(rng() % (4 * packed.size()));
    ExpectPathsAgree(packed, size, "random stream " + std::to_string(i));
  }
}

// Valid streams of repetitive data, as our compressor writes them, whole and
// with bytes flipped, cut or followed by more.
TEST(UnpackPaths, AgreeOnRepetitiveStreamsAndTheirDamage) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    Bytes data(200 + rng() % 6000);
    const uint32_t period = 1 + rng() % 64;
    for (size_t k = 0; k < data.size(); ++k) {
      data[k] = k < period || rng() % 16 == 0 ? static_cast<uint8_t>(rng() % 8) : data[k - period];
    }
    const Bytes packed = CompressSongData(data.data(), static_cast<uint32_t>(data.size()));
    const uint32_t size = static_cast<uint32_t>(data.size());
    const Outcome whole = ExpectPathsAgree(packed, size, "whole " + std::to_string(i));
    EXPECT_EQ(whole.status, Status::kOk);
    EXPECT_TRUE(whole.data == data) << i;

    Bytes flipped = packed;
    for (int f = 0; f < 3; ++f) flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    ExpectPathsAgree(flipped, size, "flipped " + std::to_string(i));
    ExpectPathsAgree(Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(rng() % packed.size())),
                     size, "cut " + std::to_string(i));
    ExpectPathsAgree(packed, size + 1 + rng() % 100, "room to spare " + std::to_string(i));
    ExpectPathsAgree(packed, size - 1 - rng() % (size / 2), "too little room " + std::to_string(i));
  }
}

TEST(UnpackPaths, AgreeOnHostileTokenStreams) {
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    uint32_t written = 0;
    const Bytes packed = HostileStream(rng, 20 + rng() % 400, &written);
    const uint32_t size = rng() % 3 == 0 ? written : static_cast<uint32_t>(rng() % (2 * written + 64));
    ExpectPathsAgree(packed, size, "hostile stream " + std::to_string(i));
  }
}

}  // namespace
}  // namespace unkwz
