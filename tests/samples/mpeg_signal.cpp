#include "samples/mpeg_signal.h"

#include <cmath>

namespace unkwz {
namespace mpeg_signal {

std::vector<int16_t> Tones(uint32_t frames, int channels, double period_frames) {
  std::vector<int16_t> values(static_cast<size_t>(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double w = 2.0 * M_PI * i / (period_frames * (1.0 + 0.26 * c));
      const double tremolo = 0.8 + 0.2 * std::sin(2.0 * M_PI * i / 9000.0);
      const double v = 0.6 * std::sin(w) + 0.25 * std::sin(2 * w + 0.5) + 0.15 * std::sin(3 * w + 1.0);
      values[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(16000.0 * tremolo * v));
    }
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
  if (noise == 0) return 200.0;
  return 10.0 * std::log10(signal / noise);
}

int BestLag(const std::vector<int16_t> &original, const std::vector<int16_t> &decoded, int max_lag) {
  int best = 0;
  double best_score = -2.0;
  const long n = static_cast<long>(original.size() < decoded.size() ? original.size() : decoded.size());
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (long i = 0; i < n; ++i) {
      const long j = i + lag;
      if (j < 0 || j >= n) continue;
      ab += static_cast<double>(original[i]) * decoded[j];
      aa += static_cast<double>(original[i]) * original[i];
      bb += static_cast<double>(decoded[j]) * decoded[j];
    }
    const double score = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1.0;
    if (score > best_score) best_score = score, best = lag;
  }
  return best;
}

}  // namespace mpeg_signal
}  // namespace unkwz
