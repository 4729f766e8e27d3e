// SPDX-License-Identifier: Zlib
#include "writers/emit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace unkwz {
namespace {
struct EmitCase {
  const char *what;
  bool wide;
  unsigned flags;
  std::vector<int16_t> values;
  std::vector<uint8_t> expected;
};

void PrintTo(const EmitCase &c, std::ostream *os) { *os << c.what; }

SampleRecord MonoOf(std::vector<int16_t> &values, bool wide) {
  SampleRecord sample{};
  sample.length = static_cast<uint32_t>(values.size());
  sample.flags = wide ? SMP_FLAG_16BIT : 0;
  sample.channel_buffers[0] = values.data();
  return sample;
}

std::vector<uint8_t> Emit(const SampleRecord &sample, unsigned flags, bool skip = false) {
  DecodeContext ctx{};
  ctx.skip_samples = skip;
  EmitSampleData(ctx, sample, flags);
  std::vector<uint8_t> bytes(ctx.output.data, ctx.output.data + ctx.output.length);
  OutputRelease(ctx.output);
  return bytes;
}

class EmitValues : public testing::TestWithParam<EmitCase> {};

TEST_P(EmitValues, WritesTheFormatsBytes) {
  EmitCase c = GetParam();
  const SampleRecord sample = MonoOf(c.values, c.wide);
  EXPECT_EQ(Emit(sample, c.flags), c.expected) << c.what;
}

// Derivations: 8-bit values are the high bytes (01, 03, FF); deltas 01, 02,
// FF-03 = FC. 16-bit delta: 1000 = 0x03E8, then -2000 mod 65536 = 0xF830.
// Unsigned: the high byte with its top bit inverted; 16-bit plus 0x8000.
const EmitCase kEmitCases[] = {
    EmitCase{"Plain8BitKeepsTheHighByte", false, 0, {0x0100, 0x7F55, -0x0100}, {0x01, 0x7F, 0xFF}},
    EmitCase{"Delta8Bit", false, EMIT_DELTA, {0x0100, 0x0300, -0x0100}, {0x01, 0x02, 0xFC}},
    EmitCase{"Plain16BitLittleEndian", true, 0, {0x1234, -2}, {0x34, 0x12, 0xFE, 0xFF}},
    EmitCase{"Delta16Bit", true, EMIT_DELTA, {1000, -1000}, {0xE8, 0x03, 0x30, 0xF8}},
    EmitCase{"Unsigned8Bit", false, EMIT_UNSIGNED, {-0x8000, 0x0000, 0x7F00}, {0x00, 0x80, 0xFF}},
    EmitCase{"Unsigned16Bit", true, EMIT_UNSIGNED, {-32768, 0, 32767}, {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF}},
    // Unsigned first: 0x8000+0x8000 = 0x0000, 0x0100+0x8000 = 0x8100;
    // deltas of the high bytes 00, 81.
    EmitCase{"UnsignedThenDelta", false, EMIT_UNSIGNED | EMIT_DELTA, {-0x8000, 0x0100}, {0x00, 0x81}},
    // Bit 0 and high bits mean nothing.
    EmitCase{"MeaninglessBitsIgnored", false, 1 | 0x100, {0x0100}, {0x01}},
};

INSTANTIATE_TEST_SUITE_P(
    Conversions, EmitValues, testing::ValuesIn(kEmitCases),
    [](const testing::TestParamInfo<EmitCase> &info) { return std::string(info.param.what); });

// Lossless 8-bit data is held one byte a value, standing for byte x 256: held
// that way, every case above whose values have no low byte writes the same
// bytes.
TEST(EmitSampleData, ValuesHeldAsBytesWriteTheSameBytes) {
  uint32_t checked = 0;
  for (const EmitCase &c : kEmitCases) {
    std::vector<int8_t> bytes;
    bool fits = true;
    for (int16_t v : c.values) {
      fits = fits && (v & 0xFF) == 0;
      bytes.push_back(static_cast<int8_t>(v >> 8));
    }
    if (!fits) continue;
    SampleRecord sample{};
    sample.length = static_cast<uint32_t>(bytes.size());
    sample.flags = c.wide ? SMP_FLAG_16BIT : 0;
    sample.channel_buffers[0] = bytes.data();
    sample.byte_values = true;
    EXPECT_EQ(Emit(sample, c.flags), c.expected) << c.what;
    ++checked;
  }
  EXPECT_GE(checked, 4u);
}

struct HeldByteCase {
  const char *what;
  unsigned flags;
  std::vector<int8_t> bytes;
  std::vector<uint8_t> expected;  // in a 16-bit format
};

// A sample held as bytes written in a 16-bit format (a copy of an 8-bit
// sample's data played by a 16-bit one): each byte b is the value b x 256,
// low byte 00 first. Unsigned: 0x0100 + 0x8000 = 0x8100, 0x8000 + 0x8000 =
// 0x0000, 0xFF00 + 0x8000 = 0x7F00. Delta: 0x0100, then 0x0300 - 0x0100.
TEST(EmitSampleData, BytesInA16BitFormatAreTheHighByte) {
  const HeldByteCase cases[] = {
      {"plain", 0, {0x01, -0x80, -0x01}, {0x00, 0x01, 0x00, 0x80, 0x00, 0xFF}},
      {"unsigned", EMIT_UNSIGNED, {0x01, -0x80, -0x01}, {0x00, 0x81, 0x00, 0x00, 0x00, 0x7F}},
      {"delta", EMIT_DELTA, {0x01, 0x03}, {0x00, 0x01, 0x00, 0x02}},
  };
  for (const HeldByteCase &c : cases) {
    std::vector<int8_t> bytes = c.bytes;
    SampleRecord sample{};
    sample.length = static_cast<uint32_t>(bytes.size());
    sample.flags = SMP_FLAG_16BIT;
    sample.channel_buffers[0] = bytes.data();
    sample.byte_values = true;
    EXPECT_EQ(Emit(sample, c.flags), c.expected) << c.what;
  }
}

TEST(EmitSampleData, StereoWritesChannelZeroThenChannelOneWithFreshDelta) {
  std::vector<int16_t> left = {100, 300};
  std::vector<int16_t> right = {1000, 1000};
  SampleRecord sample = MonoOf(left, true);
  sample.channel_buffers[1] = right.data();
  // Channel 1's delta starts from 0 again: 1000 = E8 03, then 0.
  const std::vector<uint8_t> expected = {0x64, 0x00, 0xC8, 0x00, 0xE8, 0x03, 0x00, 0x00};
  EXPECT_EQ(Emit(sample, EMIT_DELTA), expected);
  EXPECT_EQ(EmittedSampleBytes(sample), 8u);
}

TEST(EmitSampleData, SkipModeWritesZerosOfTheFullSizeWhateverTheFlags) {
  int16_t placeholder[1] = {0x7F7F};  // never read
  SampleRecord sample{};
  sample.length = 5;
  sample.flags = SMP_FLAG_STEREO;
  sample.channel_buffers[0] = placeholder;
  sample.channel_buffers[1] = placeholder;
  EXPECT_EQ(Emit(sample, EMIT_UNSIGNED, true), std::vector<uint8_t>(10, 0x00));
  sample.flags |= SMP_FLAG_16BIT;
  EXPECT_EQ(Emit(sample, EMIT_UNSIGNED | EMIT_DELTA, true), std::vector<uint8_t>(20, 0x00));
  EXPECT_EQ(EmittedSampleBytes(sample), 20u);
}

TEST(EmitSampleData, AbsentChannelZeroWritesNothing) {
  std::vector<int16_t> right = {1, 2, 3};
  SampleRecord sample{};
  sample.length = 3;
  sample.flags = SMP_FLAG_STEREO | SMP_FLAG_16BIT;
  sample.channel_buffers[1] = right.data();
  EXPECT_TRUE(Emit(sample, 0).empty());
  EXPECT_EQ(EmittedSampleBytes(sample), 0u);
}

TEST(EmitSampleData, LengthZeroWritesNothing) {
  int16_t buffer[1] = {5};
  SampleRecord sample{};
  sample.channel_buffers[0] = buffer;
  DecodeContext ctx{};
  EmitSampleData(ctx, sample, 0);
  EXPECT_EQ(ctx.output.length, 0u);
  EXPECT_EQ(ctx.output.capacity, 0u);
  OutputRelease(ctx.output);
}

TEST(EmitSampleData, ReservesExactlyOneChannelAndAppendsAfterExistingBytes) {
  std::vector<int16_t> values(1000, 0x0200);
  const SampleRecord sample = MonoOf(values, false);
  DecodeContext ctx{};
  OutputAppend(ctx.output, "ab", 2);  // capacity 65536: room already there
  EmitSampleData(ctx, sample, 0);
  EXPECT_EQ(ctx.output.length, 1002u);
  EXPECT_EQ(ctx.output.capacity, 65536u);
  EXPECT_EQ(ctx.output.data[0], 'a');
  EXPECT_EQ(ctx.output.data[2], 0x02);
  EXPECT_EQ(ctx.output.data[1001], 0x02);
  OutputRelease(ctx.output);

  // On an empty buffer the room is exactly the channel's bytes.
  EmitSampleData(ctx, sample, 0);
  EXPECT_EQ(ctx.output.capacity, 1000u);
  EXPECT_EQ(ctx.output.length, 1000u);
  OutputRelease(ctx.output);
}

TEST(EmittedSampleBytes, CountsPresentChannelsFromZero) {
  int16_t buffer[1] = {0};
  SampleRecord sample{};
  sample.length = 7;
  EXPECT_EQ(EmittedSampleBytes(sample), 0u);
  sample.channel_buffers[0] = buffer;
  EXPECT_EQ(EmittedSampleBytes(sample), 7u);
  sample.flags = SMP_FLAG_16BIT;
  EXPECT_EQ(EmittedSampleBytes(sample), 14u);
  sample.channel_buffers[1] = buffer;
  EXPECT_EQ(EmittedSampleBytes(sample), 28u);
}
}  // namespace

}  // namespace unkwz
