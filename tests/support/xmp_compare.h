// SPDX-License-Identifier: Zlib
// Two modules as libxmp sees them, compared structure by structure: an
// original module and the one rebuilt from its KWZ file (the corpus's, or
// one kwzpack made) must be the same song for a player, whatever bytes each
// format writer chose.
#pragma once

#include <xmp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
// A module loaded by libxmp from memory; `module` is null when libxmp
// refused the bytes (`error` then holds its code).
class LibxmpModule {
 public:
  explicit LibxmpModule(const std::vector<uint8_t> &bytes);
  ~LibxmpModule();
  LibxmpModule(const LibxmpModule &) = delete;
  LibxmpModule &operator=(const LibxmpModule &) = delete;

  const xmp_module *module = nullptr;
  int error = 0;

 private:
  xmp_context context_;
};

// Which part of the song a difference lies in, so that a known limit of the
// format can be allowed for precisely that part and nothing else.
enum class XmpAspect {
  kLoad,         // libxmp cannot load one of the two
  kTitle,
  kType,         // the format and tracker libxmp makes out
  kCounts,       // patterns, channels, instruments, samples, orders, speed, tempo, global volume
  kOrders,
  kChannels,     // initial pan, volume and flags of each channel
  kPatterns,     // rows and every event of every channel
  kInstruments,  // names, volumes, fadeout, envelopes, key maps and sub-instruments
  kSamples,      // names, lengths, loops and flags
  kSampleData,
  // The original's values are zero from the first difference to the end:
  // libxmp stopped short while decompressing the original's sample.
  kSampleDataZeroTail,
  // A sub-instrument's pitch (transpose and finetune, in 1/128 semitones)
  // within `pitch_tolerance` of the original's.
  kPitchRounding,
};
const char *AspectName(XmpAspect aspect);

struct XmpDifference {
  XmpAspect aspect;
  std::string detail;
  int sample = -1;  // the sample (from 0) a kSamples or sample data difference lies in
  bool operator==(const XmpDifference &other) const = default;
};

struct XmpCompareOptions {
  // Exact sample values, or (for lossy samples) a least signal-to-noise
  // ratio in decibels over each sample's values.
  bool exact_sample_data = true;
  double min_snr_db = 0;
  // Pitch differences up to this many 1/128 semitones are told apart as
  // kPitchRounding.
  int pitch_tolerance = 0;
  // The format and tracker libxmp makes out (kType).
  bool compare_type = true;
};

std::vector<XmpDifference> CompareXmpModules(const xmp_module &original, const xmp_module &rebuilt,
                                             const XmpCompareOptions &options);
// The same for two module files; a file libxmp cannot load gives one kLoad
// difference saying so.
std::vector<XmpDifference> CompareXmpFiles(const std::vector<uint8_t> &original, const std::vector<uint8_t> &rebuilt,
                                           const XmpCompareOptions &options = {});

// The first `limit` differences, one a line, and how many there were.
std::string DescribeDifferences(const std::vector<XmpDifference> &differences, size_t limit = 12);

// What libxmp plays of a module: up to `seconds` of 44100 Hz stereo 16-bit
// PCM from the start, the song played once (shorter when it ends first);
// none when libxmp cannot load or start it. Seeds the C library's random
// generator, which libxmp's random swings use, so that a render repeats.
std::vector<int16_t> RenderWithLibxmp(const std::vector<uint8_t> &module, double seconds);

// Signal-to-noise ratio in decibels of `rebuilt` against `original`, both of
// `count` values; +infinity when they are equal.
double SignalToNoiseDb(const std::vector<double> &original, const std::vector<double> &rebuilt);

}  // namespace unkwz
