// SPDX-License-Identifier: Zlib
// Writes one sample's channel buffers as the bytes a module format stores,
// and sample data of exactly the size a module header declares for it.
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

// Bytes of one channel of the sample in the file: `length`, doubled for 16-bit.
uint64_t SampleChannelBytes(const SampleRecord &sample);

// Writes the sample's data (EmitSampleData with `flags`) as exactly
// `channels` channels of SampleChannelBytes each. A damaged or shared sample
// can lack buffers its header promises (zeros stand in for them), and a mono
// sample sharing a stereo one's data can carry a second buffer (left out);
// either way the data a player reads for a sample ends where its header says.
void EmitDeclaredSample(DecodeContext &ctx, const SampleRecord &sample, unsigned flags, uint32_t channels);

}  // namespace unkwz
