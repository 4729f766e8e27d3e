/*
 * Emits a sample through an adjusted copy of its record, then compares the bytes emitted with the
 * bytes declared and zero-fills the difference.
 */
#include "writers/sample_block.h"

#include "writers/emit.h"

namespace unkwz {
uint64_t SampleChannelBytes(const SampleRecord &sample) {
  // Widened before multiplying: 0x80000000 16-bit frames take 2^32 bytes, which 32-bit arithmetic
  // would wrap to 0.
  return static_cast<uint64_t>(sample.length) * ((sample.flags & SMP_FLAG_16BIT) ? 2 : 1);
}

void EmitDeclaredSample(DecodeContext &ctx, const SampleRecord &sample, unsigned flags, uint32_t channels) {
  SampleRecord written = sample;
  if (channels < 2) written.channel_buffers[1] = nullptr;
  EmitSampleData(ctx, written, flags);
  const uint64_t declared = SampleChannelBytes(sample) * channels;
  const uint64_t emitted = EmittedSampleBytes(written);
  // Also keeps the unsigned subtraction below from wrapping when more was emitted than declared.
  if (emitted >= declared) return;
  const uint64_t missing = declared - emitted;
  // A file of 2^32 bytes cannot be counted: asking for more fails the buffer.
  OutputAppendZeros(ctx.output, missing > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(missing));
}

}  // namespace unkwz
