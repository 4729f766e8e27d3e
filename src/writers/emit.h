// Writes one sample's channel buffers as the bytes a module format stores.
#pragma once

#include <cstdint>

#include "core/decode_context.h"
#include "container/song.h"

namespace unkwz {
constexpr unsigned EMIT_UNSIGNED = 2;  // add 0x8000 to every value first
constexpr unsigned EMIT_DELTA = 4;     // each value as its difference from the previous

void EmitSampleData(DecodeContext &ctx, const SampleRecord &sample, unsigned flags);

// Bytes EmitSampleData appends for this sample: per present channel (counted
// from channel 0) `length` bytes, doubled for 16-bit samples.
uint64_t EmittedSampleBytes(const SampleRecord &sample);

}  // namespace unkwz
