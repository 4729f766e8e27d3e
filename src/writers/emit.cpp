// SPDX-License-Identifier: Zlib
#include "writers/emit.h"

#include <bit>
#include <cstring>

namespace unkwz {
namespace {
// The values are converted on the fly rather than in the channel buffer, so
// one buffer can be written by several callers (a writer emitting a narrowed
// copy of a record shares the buffers of the original).

// A value as 16 bits: a held byte stands for that byte x 256.
inline uint16_t Wide(int16_t value) { return static_cast<uint16_t>(value); }
inline uint16_t Wide(int8_t value) { return static_cast<uint16_t>(static_cast<uint8_t>(value) << 8); }

void Write16BitPlain(uint8_t *out, const int16_t *values, uint32_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, values, static_cast<size_t>(count) * 2);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t v = static_cast<uint16_t>(values[i]);
      out[2 * i] = static_cast<uint8_t>(v);
      out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
}

template <typename Value>
void Write16Bit(uint8_t *out, const Value *values, uint32_t count, uint16_t bias, bool delta) {
  if constexpr (sizeof(Value) == 2) {
    if (bias == 0 && !delta) {
      Write16BitPlain(out, values, count);
      return;
    }
  }
  uint16_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(Wide(values[i]) + bias);
    const uint16_t stored = delta ? static_cast<uint16_t>(v - previous) : v;
    previous = v;
    out[2 * i] = static_cast<uint8_t>(stored);
    out[2 * i + 1] = static_cast<uint8_t>(stored >> 8);
  }
}

// 8-bit data is the high byte of each value; the low byte is dropped. Held
// bytes are that high byte already.
template <typename Value>
void Write8Bit(uint8_t *out, const Value *values, uint32_t count, uint16_t bias, bool delta) {
  if constexpr (sizeof(Value) == 1) {
    if (bias == 0 && !delta) {
      std::memcpy(out, values, count);
      return;
    }
  }
  uint8_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t high = static_cast<uint8_t>(static_cast<uint16_t>(Wide(values[i]) + bias) >> 8);
    out[i] = delta ? static_cast<uint8_t>(high - previous) : high;
    previous = high;
  }
}

template <typename Value>
void WriteChannel(uint8_t *out, const Value *values, uint32_t count, bool wide, uint16_t bias, bool delta) {
  if (wide) {
    Write16Bit(out, values, count, bias, delta);
  } else {
    Write8Bit(out, values, count, bias, delta);
  }
}
}  // namespace

uint64_t SampleChannelBytes(const SampleRecord &sample) {
  return static_cast<uint64_t>(sample.length) * ((sample.flags & SMP_FLAG_16BIT) ? 2 : 1);
}

uint64_t EmittedSampleBytes(const SampleRecord &sample) {
  uint64_t total = 0;
  for (const void *buffer : sample.channel_buffers) {
    if (buffer == nullptr) break;  // channels count from channel 0
    total += SampleChannelBytes(sample);
  }
  return total;
}

void EmitSampleData(DecodeContext &ctx, const SampleRecord &sample, unsigned flags) {
  OutputBuffer &out = ctx.output;
  const bool wide = (sample.flags & SMP_FLAG_16BIT) != 0;
  const uint16_t bias = (flags & EMIT_UNSIGNED) != 0 ? 0x8000 : 0;
  const bool delta = (flags & EMIT_DELTA) != 0;
  const uint64_t channel_bytes = SampleChannelBytes(sample);
  if (channel_bytes == 0) return;
  if (channel_bytes > UINT32_MAX) {
    // A file of 2^32 bytes or more cannot be counted: the output is lost.
    out.failed = true;
    return;
  }
  const uint32_t n = static_cast<uint32_t>(channel_bytes);

  for (uint32_t c = 0; c < 2; ++c) {
    if (sample.channel_buffers[c] == nullptr) return;  // an absent channel 0 means no data at all
    // Exactly one channel's room, so the buffer grows once per channel.
    if (!OutputEnsure(out, n)) return;
    uint8_t *space = OutputSpace(out, n);
    if (space == nullptr) return;
    if (ctx.skip_samples) {
      // Placeholder buffers hold no values; zeros keep every size and offset.
      std::memset(space, 0, n);
    } else if (sample.byte_values) {
      WriteChannel(space, ChannelValues8(sample, c), sample.length, wide, bias, delta);
    } else {
      WriteChannel(space, ChannelValues16(sample, c), sample.length, wide, bias, delta);
    }
    OutputCommit(out, n);
  }
}

void EmitDeclaredSample(DecodeContext &ctx, const SampleRecord &sample, unsigned flags, uint32_t channels) {
  SampleRecord written = sample;
  if (channels < 2) written.channel_buffers[1] = nullptr;
  EmitSampleData(ctx, written, flags);
  const uint64_t declared = SampleChannelBytes(sample) * channels;
  const uint64_t emitted = EmittedSampleBytes(written);
  if (emitted >= declared) return;
  const uint64_t missing = declared - emitted;
  // A file of 2^32 bytes cannot be counted: asking for more fails the buffer.
  OutputAppendZeros(ctx.output, missing > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(missing));
}

}  // namespace unkwz
