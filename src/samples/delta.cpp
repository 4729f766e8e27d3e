// SPDX-License-Identifier: Zlib
// The delta and prediction decoders. All four read the same codes with the
// same width adaptation; they differ in the first width, in whether the
// paired prefix may be used, and in how a difference becomes a value.
#include <cstdint>
#include <limits>

#include "samples/bit_reader.h"
#include "samples/codecs.h"

namespace unkwz {
namespace {

// Each value is the previous one plus the difference. The running sum is
// 32 bits and wraps; only its low 16 (or 8) bits are written. The 8-bit codes
// write one byte a value, as the sample stores it.
// kMultiCodeTable: whether short codes are looked up several at a time. The
// 8-bit codes keep narrow widths where that pays; 16-bit music keeps widths
// around the table's limit, where the switching between the two ways cost
// more than the table saved (half the speed on the music benchmark).
struct Delta16 {
  static constexpr bool kMultiCodeTable = false;
  static constexpr uint32_t kInitialWidth = 8;
  static constexpr bool kPairedPrefix = true;
  using Value = int16_t;
  uint32_t sum = 0;
  int16_t Next(int32_t d) {
    sum += static_cast<uint32_t>(d);
    return static_cast<int16_t>(static_cast<uint16_t>(sum));
  }
};

struct Delta8 {
  static constexpr bool kMultiCodeTable = true;
  static constexpr uint32_t kInitialWidth = 4;
  static constexpr bool kPairedPrefix = false;
  using Value = int8_t;
  uint32_t sum = 0;
  int8_t Next(int32_t d) {
    sum += static_cast<uint32_t>(d);
    return static_cast<int8_t>(static_cast<uint8_t>(sum));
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
  static constexpr bool kMultiCodeTable = sizeof(Sample) == 1;
  static constexpr uint32_t kInitialWidth = sizeof(Sample) == 2 ? 8 : 4;
  static constexpr bool kPairedPrefix = sizeof(Sample) == 2;
  using Value = Sample;
  int32_t prediction = 0;
  int32_t previous = 0;
  Sample Next(int32_t d) {
    // |d| <= 2^30 and |prediction| <= 2^15, so the sums below cannot overflow.
    const int32_t x = static_cast<Sample>(static_cast<uint32_t>(prediction + d));
    prediction = Saturate((d >> 1) - previous + 2 * x, kLow, kHigh);
    previous = x;
    return static_cast<Sample>(x);
  }
};

// The 16-bit codes take the paired prefix only at the narrowest widths,
// which music rarely keeps: a branch, rather than a select, keeps the choice
// of table off the path from one code to the next.
template <typename Rule>
inline typename Rule::Value DecodeValue(SampleBitReader &r, Rule &rule, uint32_t &w) {
  uint32_t v;
  if (Rule::kPairedPrefix && w <= 4) [[unlikely]] {
    v = ReadCode(r, w, true);
  } else {
    v = ReadCode(r, w, false);
  }
  w = NextCodeWidth(w, CodeLength(v));
  return rule.Next(CodeDifference(v));
}

// ---- several codes per lookup --------------------------------------------
//
// One code after another is a chain: where a code ends and how wide the next
// is both follow from the code. Short codes at narrow widths are therefore
// looked up together: a table keyed by the width and the next kMultiBits
// bits gives up to three code values that lie wholly in those bits, the bits
// they take and the width after them, so the chain is one load and a shift
// per lookup rather than a load, a bit count and the width update per code.
// Longer codes, and widths above kMultiMaxWidth, take the one-code reader.
constexpr uint32_t kMultiBits = 11;
constexpr uint32_t kMultiMaxWidth = 9;
constexpr uint32_t kMultiCodes = 3;
constexpr uint32_t kMultiValueBits = 11;

// Packed entry: bits 0-3 the bits used (0: the first code does not fit), 4-8
// the next width, 9-10 the number of codes, then the code values, 10 bits
// each (a code within kMultiBits bits has a value below 2^kMultiBits).
using MultiEntry = uint64_t;

struct MultiTable {
  MultiEntry entries[kMultiMaxWidth + 1][1u << kMultiBits];
};

// The code at width w from the top of `window` (`left` bits of it valid), as
// ReadCode reads it; false when it does not lie wholly in those bits.
constexpr bool ShortCode(uint32_t window, uint32_t left, uint32_t w, bool paired, uint32_t *value, uint32_t *length) {
  const uint32_t group_bits = paired ? 3 : 2;
  uint32_t v = 0;
  uint32_t used = 0;
  for (;;) {
    if (used + group_bits > left) return false;
    const uint32_t group = (window >> (left - used - group_bits)) & ((1u << group_bits) - 1);
    used += group_bits;
    v = (v << (group_bits - 1)) | (group >> 1);
    if ((group & 1) == 0) break;
  }
  if (used + w > left) return false;
  v = (v << w) | ((window >> (left - used - w)) & ((1u << w) - 1));
  *value = v;
  *length = used + w;
  return true;
}

// `paired_up_to`: the widest width that reads the paired prefix (0: none).
constexpr MultiTable MakeMultiTable(uint32_t paired_up_to) {
  static_assert(kMultiCodes * kMultiValueBits + 11 <= 64);
  MultiTable table{};
  for (uint32_t w0 = 1; w0 <= kMultiMaxWidth; ++w0) {
    for (uint32_t index = 0; index < (1u << kMultiBits); ++index) {
      uint64_t e = 0;
      uint32_t used = 0;
      uint32_t w = w0;
      uint32_t count = 0;
      while (count < kMultiCodes) {
        uint32_t v = 0;
        uint32_t length = 0;
        const uint32_t left = kMultiBits - used;
        const uint32_t window = index & ((1u << left) - 1);
        if (!ShortCode(window, left, w, w <= paired_up_to, &v, &length)) break;
        e |= static_cast<uint64_t>(v) << (11 + kMultiValueBits * count);
        used += length;
        w = NextCodeWidth(w, CodeLength(v));
        ++count;
      }
      if (count != 0) e |= used | (w << 4) | (count << 9);
      table.entries[w0][index] = e;
    }
  }
  return table;
}

// The table of the codes that never take the paired prefix (the 8-bit
// ones; the 16-bit codes rarely narrow to its widths), built when compiling:
// nothing to set up or allocate at run time.
inline constexpr MultiTable kSingleMultiTable = MakeMultiTable(0);

inline uint32_t MultiValue(MultiEntry e, uint32_t k) {
  return static_cast<uint32_t>(e >> (11 + kMultiValueBits * k)) & ((1u << kMultiValueBits) - 1);
}

// While 8 bytes remain at the reader the window is topped up with unchecked
// 8-byte loads, and only when it runs low, which keeps the loads off the
// chain from one code to the next; the last bytes are read one at a time.
// 32 bits cover the multi-code table and the prefix table and the suffix of
// most codes; ReadCode itself refills for the rest. The table writes up to
// three values, so it stops three short of the end.
template <typename Rule>
void DecodeStream(ByteView input, typename Rule::Value *out, uint32_t n) {
  constexpr uint32_t kLowWindow = 32;
  static_assert(kLowWindow >= kPrefixTableBits && kLowWindow >= kMultiBits);
  static_assert(!Rule::kMultiCodeTable || !Rule::kPairedPrefix, "the multi-code table has single prefixes only");
  const MultiTable *multi = &kSingleMultiTable;
  SampleBitReader r = StartBitReader(input);
  Rule rule;
  uint32_t w = Rule::kInitialWidth;
  uint32_t i = 0;
  for (; Rule::kMultiCodeTable && i + kMultiCodes <= n && HasFastRefill(r);) {
    if (r.count < kLowWindow) RefillFast(r);
    if (w <= kMultiMaxWidth) {
      const MultiEntry e = multi->entries[w][PeekBits(r, kMultiBits)];
      const uint32_t used = static_cast<uint32_t>(e) & 15;
      if (used != 0) {
        ConsumeBits(r, used);
        w = static_cast<uint32_t>(e >> 4) & 31;
        const uint32_t count = static_cast<uint32_t>(e >> 9) & 3;
        // All three are written and the rule's state taken after `count` of
        // them, without a branch on the count: the values past it are
        // written over by the next ones.
        Rule after1 = rule;
        out[i] = after1.Next(CodeDifference(MultiValue(e, 0)));
        Rule after2 = after1;
        out[i + 1] = after2.Next(CodeDifference(MultiValue(e, 1)));
        Rule after3 = after2;
        out[i + 2] = after3.Next(CodeDifference(MultiValue(e, 2)));
        rule = count == 1 ? after1 : (count == 2 ? after2 : after3);
        i += count;
        continue;
      }
    }
    out[i++] = DecodeValue(r, rule, w);
  }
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

UNKWZ_CODEC_TARGETS void DecodeDelta8(ByteView input, int8_t *out, uint32_t n) {
  DecodeStream<Delta8>(input, out, n);
}

UNKWZ_CODEC_TARGETS void DecodeDelta16(ByteView input, int16_t *out, uint32_t n) {
  DecodeStream<Delta16>(input, out, n);
}

UNKWZ_CODEC_TARGETS void DecodePredict8(ByteView input, int8_t *out, uint32_t n) {
  DecodeStream<Predict<int8_t>>(input, out, n);
}

UNKWZ_CODEC_TARGETS void DecodePredict16(ByteView input, int16_t *out, uint32_t n) {
  DecodeStream<Predict<int16_t>>(input, out, n);
}

}  // namespace unkwz
