// Sample data of exactly the size a module header declares for it.
#pragma once

#include <cstdint>

#include "core/decode_context.h"
#include "container/song.h"

namespace unkwz {
// Bytes of one channel of the sample in the file: `length`, doubled for 16-bit.
uint64_t SampleChannelBytes(const SampleRecord &sample);

// Writes the sample's data (EmitSampleData with `flags`) as exactly
// `channels` channels of SampleChannelBytes each. A damaged or shared sample
// can lack buffers its header promises (zeros stand in for them), and a mono
// sample sharing a stereo one's data can carry a second buffer (left out);
// either way the data a player reads for a sample ends where its header says.
void EmitDeclaredSample(DecodeContext &ctx, const SampleRecord &sample, unsigned flags, uint32_t channels);

}  // namespace unkwz
