// SPDX-License-Identifier: Zlib
// Splitting a compressed stereo block, decoded into one buffer of 2 x length
// values, into its two channels. Internal to the sample loader; declared here
// so that tests can reach it.
#pragma once

#include <cstdint>

namespace unkwz {
// Lossy blocks interleave the channels by frame: afterwards `both` holds
// channel 0 in its first `length` values and `right` holds channel 1.
void DeinterleaveStereo(int16_t *both, int16_t *right, uint32_t length);

}  // namespace unkwz
