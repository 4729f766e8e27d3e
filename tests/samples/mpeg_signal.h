// Test signals and measures for the MPEG sample tests.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
namespace mpeg_signal {

// `frames` interleaved frames of a chord of three harmonics with a slow
// tremolo, at about half scale; each channel has its own fundamental, so
// that swapped or mixed channels show.
std::vector<int16_t> Tones(uint32_t frames, int channels, double period_frames = 100.0);

// Channel c of interleaved values.
std::vector<int16_t> Channel(const std::vector<int16_t> &interleaved, int channels, int c);

// Signal-to-noise ratio of `decoded` against `original` in dB, over their
// common length.
double SnrDb(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded);

// The shift of `decoded` against `original` (within +-max_lag) with the
// largest normalised cross-correlation: 0 when they are aligned.
int BestLag(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded, int max_lag);

}  // namespace mpeg_signal
}  // namespace unkwz
