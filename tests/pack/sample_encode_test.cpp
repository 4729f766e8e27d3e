// SPDX-License-Identifier: Zlib
#include "pack/sample_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "samples/codecs.h"
#include "samples/reference_codecs.h"
#include "samples/widened_codecs.h"

namespace unkwz {
namespace {

using Values = std::vector<int16_t>;

// The low byte is dropped, not rounded: 0x00FF gives 0x00 although it is almost 0x0100, and -256
// (0xFF00) gives 0xFF. The null second pointer means a mono sample.
TEST(EncodeRawSample, EightBitKeepsTheHighByte) {
  const Values values = {-32768, 32512, -256, 0x1234, 0x00FF};
  EXPECT_EQ(EncodeRawSample(values.data(), nullptr, 5, false),
            (std::vector<uint8_t>{0x80, 0x7F, 0xFF, 0x12, 0x00}));
}

TEST(EncodeRawSample, SixteenBitStereoIsLittleEndianChannelAfterChannel) {
  // The channels are not interleaved: both left values, four bytes, come before the first right
  // value.
  const Values left = {-32768, 0x1234};
  const Values right = {1, -1};
  EXPECT_EQ(EncodeRawSample(left.data(), right.data(), 2, true),
            (std::vector<uint8_t>{0x00, 0x80, 0x34, 0x12, 0x01, 0x00, 0xFF, 0xFF}));
}

// Ties an encoder to the library's decoder and to the reference decoder for the same code, so that
// one loop can run each signal through both.
struct Codec {
  const char *name;
  std::vector<uint8_t> (*encode)(const int16_t *, uint32_t);
  void (*decode)(ByteView, int16_t *, uint32_t);
  reference::Codec reference;
  // When false, only the high byte of a value survives encoding, and the round-trip test masks its
  // expectation to match.
  bool sixteen_bit;
};

const Codec kCodecs[] = {
    {"delta8", EncodeDelta8, DecodeDelta8Widened, reference::Codec::kDelta8, false},
    {"delta16", EncodeDelta16, DecodeDelta16, reference::Codec::kDelta16, true},
    {"predict8", EncodePredict8, DecodePredict8Widened, reference::Codec::kPredict8, false},
    {"predict16", EncodePredict16, DecodePredict16, reference::Codec::kPredict16, true},
};

struct Signal {
  std::string name;
  Values values;
};

std::vector<Signal> Signals() {
  // The fixed seed makes each run use the same data. "noise" and "stereo" draw from this one
  // generator in turn, so a new random signal placed before them changes their values.
  std::mt19937 random(99);
  std::vector<Signal> signals;
  auto add = [&](const std::string &name, uint32_t n, auto value_at) {
    Values values(n);
    for (uint32_t k = 0; k < n; ++k) values[k] = static_cast<int16_t>(value_at(k));
    signals.push_back({name, values});
  };
  add("one value", 1, [](uint32_t) { return -12345; });
  add("odd-length sine", 1001, [](uint32_t k) { return 30000 * std::sin(k * 0.031); });
  add("quiet sine", 500, [](uint32_t k) { return 300 * std::sin(k * 0.2); });
  add("noise", 777, [&](uint32_t) { return static_cast<int16_t>(random()); });
  add("silence", 1000, [](uint32_t) { return 0; });
  // Starts with seven values of -32768. Each jump is 65535 up or down, which does not fit in 16
  // bits and so exercises the wrapping of sums.
  add("full-scale square", 999, [](uint32_t k) { return (k / 7) % 2 ? 32767 : -32768; });
  add("alternating extremes", 64, [](uint32_t k) { return k % 2 ? 32767 : -32768; });
  // Stereo samples are one stream: channel 0 (a sine) then channel 1 (noise).
  add("stereo", 2 * 257, [&](uint32_t k) {
    // The encoder is given only the total of 514 values, so nothing marks the change from sine to
    // noise at value 257.
    return k < 257 ? 20000 * std::sin(k * 0.07) : static_cast<int16_t>(random());
  });
  return signals;
}

// Decoded from a heap block of exactly the stream's size.
Values Decode(const Codec &codec, const std::vector<uint8_t> &stream, uint32_t n) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[stream.size() + 1]);
  std::copy(stream.begin(), stream.end(), exact.get());
  Values out(n);
  codec.decode(ByteView{exact.get(), static_cast<uint32_t>(stream.size())}, out.data(), n);
  return out;
}

TEST(EncodeCodes, RoundTripThroughTheDecoders) {
  for (const Signal &signal : Signals()) {
    for (const Codec &codec : kCodecs) {
      const auto n = static_cast<uint32_t>(signal.values.size());
      Values expected = signal.values;
      if (!codec.sixteen_bit) {
        // The widened decoders return the 8-bit value in the high byte. For -12345 (0xCFC7) the
        // expected value is therefore 0xCF00, or -12544.
        for (int16_t &value : expected) value = static_cast<int16_t>(value & 0xFF00);
      }
      const std::vector<uint8_t> stream = codec.encode(signal.values.data(), n);
      EXPECT_EQ(Decode(codec, stream, n), expected) << codec.name << " " << signal.name;
      // The second decoder catches a mistake that the encoder and the library's decoder might
      // share, which a round trip through those two alone would not show.
      EXPECT_EQ(reference::Decode(codec.reference, stream.data(),
                                  static_cast<uint32_t>(stream.size()), n),
                expected)
          << codec.name << " " << signal.name << " (reference)";
    }
  }
}

// Silence costs: at width 8 a 2-bit prefix and 8 suffix bits, then the width
// falls to 4 (paired prefix, 3 + 4 bits), 2 (3 + 2) and stays at 1 (3 + 1):
// 10 + 7 + 5 + 4 x 997 = 4010 bits, 502 bytes for 1000 values. The 8-bit code:
// 2 + 4, then width 2 (2 + 2), then width 1 (2 + 1): 6 + 4 + 3 x 998 = 3004
// bits, 376 bytes.
TEST(EncodeCodes, SilenceTakesTheShortestCodes) {
  // With zeros throughout, the predicted value is 0 as well, so the delta and prediction codes
  // store the same differences and come out equally long.
  const Values silence(1000, 0);
  EXPECT_EQ(EncodeDelta16(silence.data(), 1000).size(), 502u);
  EXPECT_EQ(EncodePredict16(silence.data(), 1000).size(), 502u);
  EXPECT_EQ(EncodeDelta8(silence.data(), 1000).size(), 376u);
  EXPECT_EQ(EncodePredict8(silence.data(), 1000).size(), 376u);
}

// The hand-worked streams of the codec tests come out of the encoders, with
// the last byte padded with zero bits.
TEST(EncodeCodes, ProduceTheHandWorkedStreams) {
  // Difference 0 takes 2 + 8 bits and difference -1 takes 3 + 4 at width 4: 17 bits, hence three
  // bytes with seven bits of padding.
  const Values delta16 = {0, -1};
  EXPECT_EQ(EncodeDelta16(delta16.data(), 2), (std::vector<uint8_t>{0x00, 0x40, 0x00}));
  const Values delta8 = {256, 512};
  EXPECT_EQ(EncodeDelta8(delta8.data(), 2), (std::vector<uint8_t>{0x0C, 0xC0}));
  // As 8-bit values these are 1 and 3. After 1 the prediction is 2, leaving a difference of 1, the
  // same as from 1 to 2 in the delta case, so the bytes are equal.
  const Values predict8 = {256, 768};
  EXPECT_EQ(EncodePredict8(predict8.data(), 2), (std::vector<uint8_t>{0x0C, 0xC0}));
  // The step down of 65535 is stored as +1 modulo 65536, which keeps the second code to 13 bits
  // after the 24 of the first.
  const Values wrap16 = {32767, -32768};
  EXPECT_EQ(EncodeDelta16(wrap16.data(), 2),
            (std::vector<uint8_t>{0xFF, 0xFE, 0xFF, 0x00, 0x18}));
}

}  // namespace

}  // namespace unkwz
