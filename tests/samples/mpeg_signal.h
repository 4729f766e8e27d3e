// SPDX-License-Identifier: Zlib
// Test signals and measures for the MPEG sample tests.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
namespace mpeg_signal {

// `frames` interleaved frames, at about half scale, of three harmonics
// whose pitch glides upwards (no two stretches alike, so that a shifted
// decode cannot line up with the input); each channel has its own pitch, so
// that swapped or mixed channels show. 8-bit: values are whole bytes x 256.
std::vector<int16_t> Glide(uint32_t frames, int channels, bool eight_bit = false);

// An instrument sound that loops seamlessly from `loop_start` to `frames`:
// a fading glide, then a tone of exactly `period` frames (a divisor of
// frames - loop_start) at constant level. Interleaved.
std::vector<int16_t> LoopedTone(uint32_t frames, uint32_t loop_start, uint32_t period, int channels,
                                bool eight_bit = false);

// Channel c of interleaved values.
std::vector<int16_t> Channel(const std::vector<int16_t> &interleaved, int channels, int c);

// Signal-to-noise ratio of `decoded` against `original` in dB, over their
// common length.
double SnrDb(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded);

// The shift of `decoded` against `original` (within +-max_lag) with the
// largest normalised cross-correlation over the first 8000 frames: 0 when
// they are aligned.
int BestLag(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded, int max_lag);

}  // namespace mpeg_signal
}  // namespace unkwz
