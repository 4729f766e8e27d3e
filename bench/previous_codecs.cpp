// SPDX-License-Identifier: Zlib
// The lossless decoders as they were before short codes were looked up
// several at a time (one code per step), kept as the peer of the codec
// figures: the target is twice their values per second.
#include <cstdint>
#include <limits>

#include "samples/bit_reader.h"
#include "previous_codecs.h"

namespace unkwz {
namespace previous {
namespace {

// Each value is the previous one plus the difference. The running sum is
// 32 bits and wraps; only its low 16 (or 8) bits are written.
struct Delta16 {
  static constexpr uint32_t kInitialWidth = 8;
  static constexpr bool kPairedPrefix = true;
  uint32_t sum = 0;
  int16_t Next(int32_t d) {
    sum += static_cast<uint32_t>(d);
    return static_cast<int16_t>(static_cast<uint16_t>(sum));
  }
};

struct Delta8 {
  static constexpr uint32_t kInitialWidth = 4;
  static constexpr bool kPairedPrefix = false;
  uint32_t sum = 0;
  int16_t Next(int32_t d) {
    sum += static_cast<uint32_t>(d);
    return static_cast<int16_t>(static_cast<uint16_t>(sum << 8));
  }
};

inline int32_t Saturate(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

// Each value is a prediction plus the difference, kept to the sample width
// by wrapping. The next prediction extrapolates the last two values and adds
// half the difference; it saturates, unlike the value itself.
template <typename Sample>
struct Predict {
  static constexpr int32_t kLow = std::numeric_limits<Sample>::min();
  static constexpr int32_t kHigh = std::numeric_limits<Sample>::max();
  static constexpr uint32_t kInitialWidth = sizeof(Sample) == 2 ? 8 : 4;
  static constexpr bool kPairedPrefix = sizeof(Sample) == 2;
  int32_t prediction = 0;
  int32_t previous = 0;
  int16_t Next(int32_t d) {
    // |d| <= 2^30 and |prediction| <= 2^15, so the sums below cannot overflow.
    const int32_t x = static_cast<Sample>(static_cast<uint32_t>(prediction + d));
    prediction = Saturate((d >> 1) - previous + 2 * x, kLow, kHigh);
    previous = x;
    return static_cast<int16_t>(x * (sizeof(Sample) == 2 ? 1 : 256));
  }
};

// The 16-bit codes take the paired prefix only at the narrowest widths,
// which music rarely keeps: a branch, rather than a select, keeps the choice
// of table off the path from one code to the next.
template <typename Rule>
inline int16_t DecodeValue(SampleBitReader &r, Rule &rule, uint32_t &w) {
  uint32_t v;
  if (Rule::kPairedPrefix && w <= 4) [[unlikely]] {
    v = ReadCode(r, w, true);
  } else {
    v = ReadCode(r, w, false);
  }
  w = NextCodeWidth(w, CodeLength(v));
  return rule.Next(CodeDifference(v));
}

// While 8 bytes remain at the reader the window is topped up with unchecked
// 8-byte loads, and only when it runs low, which keeps the loads off the
// chain from one code to the next; the last bytes are read one at a time.
// 32 bits cover the prefix table and the suffix of most codes; ReadCode
// itself refills for the rest.
template <typename Rule>
void DecodeStream(ByteView input, int16_t *out, uint32_t n) {
  constexpr uint32_t kLowWindow = 32;
  static_assert(kLowWindow >= kPrefixTableBits);
  SampleBitReader r = StartBitReader(input);
  Rule rule;
  uint32_t w = Rule::kInitialWidth;
  uint32_t i = 0;
  for (; i < n && HasFastRefill(r); ++i) {
    if (r.count < kLowWindow) RefillFast(r);
    out[i] = DecodeValue(r, rule, w);
  }
  for (; i < n; ++i) {
    RefillCareful(r);
    out[i] = DecodeValue(r, rule, w);
  }
}

}  // namespace

// Each value is one chain of shifts, a table load and a bit count. The
// x86-64-v3 instructions shorten it (shifts by any register, LZCNT in place
// of the slower BSR), and most processors of the last decade have them, but
// the library must run on those without: where the compiler can build both
// versions, the dynamic loader picks the one the processor runs. Flattened,
// so that each version inlines the whole loop. ThreadSanitizer builds keep one
// version: the loader runs the chooser before that runtime is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
#define UNKWZ_CODEC_TARGETS __attribute__((target_clones("default", "arch=x86-64-v3"), flatten))
#else
#define UNKWZ_CODEC_TARGETS
#endif

UNKWZ_CODEC_TARGETS void PreviousDelta8(ByteView input, int16_t *out, uint32_t n) {
  DecodeStream<Delta8>(input, out, n);
}

UNKWZ_CODEC_TARGETS void PreviousDelta16(ByteView input, int16_t *out, uint32_t n) {
  DecodeStream<Delta16>(input, out, n);
}

UNKWZ_CODEC_TARGETS void PreviousPredict8(ByteView input, int16_t *out, uint32_t n) {
  DecodeStream<Predict<int8_t>>(input, out, n);
}

UNKWZ_CODEC_TARGETS void PreviousPredict16(ByteView input, int16_t *out, uint32_t n) {
  DecodeStream<Predict<int16_t>>(input, out, n);
}

}  // namespace previous

}  // namespace unkwz
