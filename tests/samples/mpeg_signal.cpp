// SPDX-License-Identifier: Zlib
#include "samples/mpeg_signal.h"

#include <cmath>
#include <numbers>

namespace unkwz {
namespace mpeg_signal {
namespace {
// Builds deterministic 16-bit test signals and measures how closely a decoded signal matches its
// original. Glide and LoopedTone sum three harmonics per frame and channel and round them to
// interleaved samples, in 8-bit mode cut towards zero to multiples of 256. SnrDb and BestLag
// compare two vectors element by element, so a lag counts frames only for a single channel, which
// Channel extracts.
int16_t Quantise(double v, bool eight_bit) {
  const long value = std::lround(v);
  return static_cast<int16_t>(eight_bit ? (value / 256) * 256 : value);
}

// The weights add up to 1, so the result stays within -1..1 and the callers' factors of 16000 and
// 20000 cannot overflow int16_t.
double Harmonics(double phase) {
  return 0.6 * std::sin(phase) + 0.25 * std::sin(2 * phase + 0.5) + 0.15 * std::sin(3 * phase + 1.0);
}
}  // namespace

std::vector<int16_t> Glide(uint32_t frames, int channels, bool eight_bit) {
  std::vector<int16_t> values(static_cast<size_t>(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Period 160 frames falling towards 80 (channel 1: a fifth higher).
      const double t = static_cast<double>(i);
      // The slope in t is 1/160 + t / (160 * (frames + 1000)) periods per frame: with 1000 frames
      // the period ends near 107, and only long signals come close to 80.
      const double phase = 2.0 * std::numbers::pi * (t / 160.0 + t * t / (320.0 * (frames + 1000.0))) * (1.0 + 0.5 * c);
      values[static_cast<size_t>(i) * channels + c] = Quantise(16000.0 * Harmonics(phase), eight_bit);
    }
  }
  return values;
}

std::vector<int16_t> LoopedTone(uint32_t frames, uint32_t loop_start, uint32_t period, int channels, bool eight_bit) {
  std::vector<int16_t> values(static_cast<size_t>(frames) * channels);
  double phase = 0;  // in periods
  for (uint32_t i = 0; i < frames; ++i) {
    // The attack glides down from an octave above and fades to half level;
    // from loop_start on, whole periods at constant level.
    const double attack = i < loop_start ? 1.0 - static_cast<double>(i) / loop_start : 0.0;
    const double level = 0.5 + 0.5 * attack;
    for (int c = 0; c < channels; ++c) {
      // Adding c radians keeps the channels at one pitch but makes their values differ.
      values[static_cast<size_t>(i) * channels + c] = Quantise(20000.0 * level * Harmonics(2.0 * std::numbers::pi * phase + c), eight_bit);
    }
    phase += (1.0 + attack) / period;
    // This must follow the step above, so that frame loop_start itself gets phase 0.
    if (i + 1 == loop_start) phase = 0;  // the loop starts at the start of a period
  }
  return values;
}

std::vector<int16_t> Channel(const std::vector<int16_t> &interleaved, int channels, int c) {
  std::vector<int16_t> out;
  out.reserve(interleaved.size() / channels);
  for (size_t i = c; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
  return out;
}

double SnrDb(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded) {
  double signal = 0, noise = 0;
  const size_t n = original.size() < decoded.size() ? original.size() : decoded.size();
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(original[i]) - decoded[i];
    signal += static_cast<double>(original[i]) * original[i];
    noise += d * d;
  }
  // Identical or empty input would divide by zero; 200 stands for an exact match.
  if (noise == 0) return 200.0;
  return 10.0 * std::log10(signal / noise);
}

int BestLag(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded, int max_lag) {
  int best = 0;
  double best_score = -2.0;
  // The first 8000 frames tell the shift well enough, and keep the search
  // quick in the sanitizer builds.
  long n = static_cast<long>(original.size() < decoded.size() ? original.size() : decoded.size());
  if (n > 8000) n = 8000;
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (long i = 0; i < n; ++i) {
      const long j = i + lag;
      // A positive lag means decoded runs late: three extra leading values give 3.
      if (j < 0 || j >= n) continue;
      ab += static_cast<double>(original[i]) * decoded[j];
      aa += static_cast<double>(original[i]) * original[i];
      bb += static_cast<double>(decoded[j]) * decoded[j];
    }
    const double score = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1.0;
    // Ties keep the lowest lag, so silent input, scoring -1 throughout, returns -max_lag.
    if (score > best_score) best_score = score, best = lag;
  }
  return best;
}

}  // namespace mpeg_signal
}  // namespace unkwz
