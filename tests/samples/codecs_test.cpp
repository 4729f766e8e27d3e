// SPDX-License-Identifier: Zlib
#include "samples/codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "samples/bit_reader.h"
#include "samples/reference_codecs.h"
#include "samples/widened_codecs.h"

namespace unkwz {
namespace {

using reference::Codec;
using Decoder = void (*)(ByteView, int16_t *, uint32_t);

Decoder DecoderFor(Codec codec) {
  switch (codec) {
    case Codec::kDelta8: return DecodeDelta8Widened;
    case Codec::kDelta16: return DecodeDelta16;
    case Codec::kPredict8: return DecodePredict8Widened;
    case Codec::kPredict16: return DecodePredict16;
  }
  return nullptr;
}

constexpr Codec kAllCodecs[] = {Codec::kDelta8, Codec::kDelta16, Codec::kPredict8,
                                Codec::kPredict16};

// The input in a heap block of exactly its size, so that the sanitizer build
// catches any read past the end of the view.
std::vector<int16_t> Decode(Codec codec, const std::vector<uint8_t> &bytes, uint32_t n) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  std::vector<int16_t> out(n, 0x5A5A);
  DecoderFor(codec)(ByteView{exact.get(), static_cast<uint32_t>(bytes.size())}, out.data(), n);
  return out;
}

std::vector<int16_t> DecodeReference(Codec codec, const std::vector<uint8_t> &bytes, uint32_t n) {
  return reference::Decode(codec, bytes.data(), static_cast<uint32_t>(bytes.size()), n);
}

TEST(CodeValue, DifferenceAndLength) {
  struct Case {
    uint32_t v;
    int32_t d;
    uint32_t length;
  };
  const Case cases[] = {
      {0, -1, 1}, {1, 0, 1}, {2, -2, 1}, {3, 1, 1}, {4, -3, 2}, {5, 2, 2}, {7, 3, 2}, {8, -5, 3},
      {15, 7, 3}, {16, -9, 4},
      {0x40000000u, -0x20000001, 30},  // 2^30: 31 digits
      {0x7FFFFFFFu, 0x3FFFFFFF, 30},
      // Negative as signed numbers: length 1; the shift is arithmetic.
      {0x80000000u, 0x3FFFFFFF, 1},  // even: -(-2^30) - 1
      {0xFFFFFFFFu, -1, 1},          // odd: -1 >> 1
      {0xFFFFFFFEu, 0, 1},           // even: -(-1) - 1
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CodeDifference(c.v), c.d) << c.v;
    EXPECT_EQ(CodeLength(c.v), c.length) << c.v;
    EXPECT_EQ(reference::Difference(c.v), c.d) << c.v;
    EXPECT_EQ(reference::Length(c.v), c.length) << c.v;
  }
}

// Streams worked out by hand from the code definition. Bits are read from
// the top of each byte; a single prefix is (digit, continuation) pairs, a
// paired one (digit, digit, continuation) triples; then w suffix bits.
struct HandCase {
  const char *what;
  Codec codec;
  std::vector<uint8_t> bytes;
  std::vector<int16_t> expected;
};

const HandCase kHandCases[] = {
    // 0x0C = 00|0011: prefix 0 (no continuation), suffix 0011 at width 4:
    // v = 3, d = 1, L = 1, so the width becomes (4 + 1) >> 1 = 2.
    {"first delta8 value", Codec::kDelta8, {0x0C}, {256}},
    // Then 00|11 at width 2 (the last two bits of 0x0C and the top of 0xC0):
    // v = 3 again, d = 1. Delta: 1 + 1 = 2. Prediction after x = 1:
    // p = (1 >> 1) - 0 + 2 x 1 = 2, so x = 2 + 1 = 3.
    {"width 2 after the first code", Codec::kDelta8, {0x0C, 0xC0}, {256, 512}},
    {"prediction extrapolates", Codec::kPredict8, {0x0C, 0xC0}, {256, 768}},
    // 00|00000001 at width 8: v = 1, d = 0, width (8 + 1) >> 1 = 4; then the
    // paired prefix 000 and suffix 0000: v = 0, d = -1.
    {"paired prefix at width 4", Codec::kDelta16, {0x00, 0x40, 0x00}, {0, -1}},
    // 65535 = d 32767 at width 8: suffix 0xFF, prefix the 8 digits of 0xFF,
    // 11 11 11 11 11 11 11 10, so FF FE FF. L = 15 makes the width
    // (8 + 15) >> 1 = 11; then 00|00000000011 (v = 3, d = 1): 00 18.
    {"delta16 sum wraps past 32767", Codec::kDelta16, {0xFF, 0xFE, 0xFF, 0x00, 0x18},
     {32767, -32768}},
    // Same first value; the next prediction (32767 >> 1) + 2 x 32767 = 81917
    // saturates to 32767. With v = 1 (d = 0, 00 08) the value is 32767, not
    // the wrapped 81917 - 65536 = 16381.
    {"predict16 prediction saturates", Codec::kPredict16, {0xFF, 0xFE, 0xFF, 0x00, 0x08},
     {32767, 32767}},
    // The saturated prediction plus d = 1 wraps: 32768 becomes -32768.
    {"predict16 value wraps", Codec::kPredict16, {0xFF, 0xFE, 0xFF, 0x00, 0x18},
     {32767, -32768}},
    // d 127 (v 255) at width 4: prefix 1111 as 11 11 11 10, suffix 1111;
    // L = 7, width (4 + 7) >> 1 = 5; then 00|00011 (d = 1): FE F0 60.
    {"delta8 sum wraps past 127", Codec::kDelta8, {0xFE, 0xF0, 0x60}, {32512, -32768}},
    // Prediction (127 >> 1) + 2 x 127 = 317 saturates to 127; d = 0 (00|00001)
    // keeps 127, where the wrapped 317 would give 61.
    {"predict8 prediction saturates", Codec::kPredict8, {0xFE, 0xF0, 0x20}, {32512, 32512}},
    // Past the end every bit is 0: v = 0, d = -1 for every value.
    {"empty input delta16", Codec::kDelta16, {}, {-1, -2, -3, -4, -5}},
    {"empty input delta8", Codec::kDelta8, {}, {-256, -512, -768}},
    // x = -1; p = (-1 >> 1) - 0 + 2 x (-1) = -3; x = -4; p = -1 + 1 - 8 = -8;
    // x = -9.
    {"empty input predict16", Codec::kPredict16, {}, {-1, -4, -9}},
    // The input ends after the first code (v = 3): zeros from there on.
    {"input ends early", Codec::kDelta8, {0x0C}, {256, 0, -256, -512}},
};

TEST(SampleCodecs, HandWorkedStreams) {
  for (const HandCase &c : kHandCases) {
    const auto n = static_cast<uint32_t>(c.expected.size());
    EXPECT_EQ(Decode(c.codec, c.bytes, n), c.expected) << c.what;
    EXPECT_EQ(DecodeReference(c.codec, c.bytes, n), c.expected) << c.what << " (reference)";
  }
}

TEST(SampleCodecs, WritesExactlyNValues) {
  for (Codec codec : kAllCodecs) {
    std::vector<int16_t> out(6, 0x5A5A);
    const uint8_t bytes[] = {0x12, 0x34};
    DecoderFor(codec)(ByteView{bytes, 2}, out.data(), 4);
    EXPECT_EQ(out[4], 0x5A5A);
    EXPECT_EQ(out[5], 0x5A5A);
  }
}

// The decoders take bytes past the view as 0 even when memory follows it.
TEST(SampleCodecs, BytesPastTheViewReadAsZero) {
  std::mt19937 random(7);
  for (Codec codec : kAllCodecs) {
    for (uint32_t size = 0; size < 24; ++size) {
      std::vector<uint8_t> bytes(size + 16, 0xFF);
      for (uint32_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>(random());
      std::vector<int16_t> in_view(200);
      DecoderFor(codec)(ByteView{bytes.data(), size}, in_view.data(), 200);
      const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);
      EXPECT_EQ(in_view, Decode(codec, cut, 200)) << size;
    }
  }
}

std::vector<uint8_t> RandomBytes(std::mt19937 &random, uint32_t size, int style) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t k = 0; k < size; ++k) {
    const uint32_t r = random();
    switch (style) {
      case 0: bytes[k] = static_cast<uint8_t>(r); break;                       // noise
      case 1: bytes[k] = (r & 7) ? 0xFF : static_cast<uint8_t>(r >> 8); break;  // long prefixes
      case 2: bytes[k] = (r & 7) ? 0x00 : static_cast<uint8_t>(r >> 8); break;  // quiet
      default: bytes[k] = (r >> 8) & 1 ? 0xAA : 0x55; break;  // continuation bits 1 or 0
    }
  }
  return bytes;
}

TEST(SampleCodecs, MatchTheReferenceOnRandomStreams) {
  std::mt19937 random(1234);
  for (int round = 0; round < 400; ++round) {
    const int style = round % 4;
    const uint32_t size = round < 200 ? random() % 40 : random() % 3000;
    const std::vector<uint8_t> bytes = RandomBytes(random, size, style);
    const uint32_t n = 1 + random() % 2500;
    for (Codec codec : kAllCodecs) {
      ASSERT_EQ(Decode(codec, bytes, n), DecodeReference(codec, bytes, n))
          << "round " << round << " codec " << static_cast<int>(codec);
    }
  }
}

// All 1 bits: the first prefix runs over the whole input, its value wraps
// modulo 2^32 (negative codes, code length 1), and past the end zeros end it.
TEST(SampleCodecs, MatchTheReferenceOnHostilePrefixes) {
  for (uint32_t size : {1u, 7u, 8u, 9u, 15u, 64u, 1001u}) {
    for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0xBF}, uint8_t{0x7F}, uint8_t{0xDB}}) {
      const std::vector<uint8_t> bytes(size, fill);
      for (Codec codec : kAllCodecs) {
        ASSERT_EQ(Decode(codec, bytes, 50), DecodeReference(codec, bytes, 50))
            << size << " " << int{fill} << " codec " << static_cast<int>(codec);
      }
    }
  }
}

// 2^30 exactly: a prefix of 23 digits (1 then 22 zeros) above a width-8
// suffix of zeros gives code length 30 and width (8 + 30) >> 1 = 19.
TEST(SampleCodecs, CodeOfTwoToTheThirtyMatchesTheReference) {
  std::vector<uint8_t> bits;  // one entry per bit
  auto put = [&](uint32_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) bits.push_back((value >> i) & 1);
  };
  put(1, 1);
  put(1, 1);
  for (int i = 0; i < 22; ++i) put(i == 21 ? 0b00 : 0b01, 2);
  put(0, 8);
  put(0b00, 2);          // next code: prefix 0
  put(0x12345, 19);      // suffix at width 19
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (size_t k = 0; k < bits.size(); ++k) {
    bytes[k / 8] |= static_cast<uint8_t>(bits[k] << (7 - k % 8));
  }
  const std::vector<int16_t> out = Decode(Codec::kDelta16, bytes, 2);
  // d(2^30) = -(2^29) - 1, low 16 bits 0xFFFF; then v = 0x12345 is odd,
  // d = 0x91A2, and the sum's low 16 bits are 0x91A1.
  EXPECT_EQ(out, (std::vector<int16_t>{-1, static_cast<int16_t>(0x91A1)}));
  EXPECT_EQ(out, DecodeReference(Codec::kDelta16, bytes, 2));
}

TEST(MpegSamples, AreSilence) {
  std::vector<int16_t> out(5, 7);
  const uint8_t frame[] = {0xFF, 0xFB, 0x90, 0x00};
  DecodeMpegSample(ByteView{frame, 4}, out.data(), 5);
  EXPECT_EQ(out, std::vector<int16_t>(5, 0));
}

}  // namespace

}  // namespace unkwz
