// SPDX-License-Identifier: Zlib
// Real modules and the KWZ files an independent encoder made from them:
// every file decodes, the raw and lossless files give the same module, and
// the rebuilt module is the same song as the original in libxmp's eyes,
// apart from the limits of the format that the manifest names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "support/corpus.h"
#include "support/decode_helpers.h"
#include "support/xmp_compare.h"
#include "unkwz.h"

namespace unkwz {
namespace {
// Vorbis samples are checked exactly against an independent decode through
// libvorbisfile (corpus_vorbis_test.cpp). Against the original module they
// can only be held to a bound: that encoder's Vorbis samples come out
// between 6 and 33 dB (short, quiet 8-bit samples at a low bit rate), while
// a sample that landed in the wrong slot, or was shifted against its
// original, bears no relation to it: an unrelated signal of the same power
// gives -3 dB. 3 dB lies clear of both.
constexpr double kVorbisMinSnrDb = 3.0;

// What may differ from the original, and only in the part of the song that
// `aspect` names, with `detail` in its description.
struct Allowance {
  XmpAspect aspect;
  std::string detail;
  bool named_by_manifest;
};

// The limits of the format that the manifest names.
struct KnownLimit {
  const char *phrase;
  XmpAspect aspect;
  const char *detail;
};
const KnownLimit kKnownLimits[] = {
    // The song model keeps no mute bit per channel.
    {"channel muted flag", XmpAspect::kChannels, "flags"},
    // The original slot is an AdLib (FM) instrument, which the song model
    // does not keep: it comes back as an empty sample slot, which libxmp
    // counts with no sub-instrument.
    {"sample slot without data", XmpAspect::kInstruments, "sub-instruments"},
};

uint32_t LittleEndian(const std::vector<uint8_t> &b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
  return v;
}

// libxmp's decompressor of IT-compressed samples stops one read early when
// the compressed data runs to the very end of the file, leaving the last
// values zero; rebuilt modules store samples plainly and are read in full.
// So the one sample whose data comes last in the original, if compressed,
// may differ by a zeroed tail, which the comparison tells apart.
std::vector<Allowance> ItCompressedSampleAtTheEnd(const std::vector<uint8_t> &it) {
  const uint32_t orders = LittleEndian(it, 0x20, 2), instruments = LittleEndian(it, 0x22, 2);
  const uint32_t samples = LittleEndian(it, 0x24, 2);
  const size_t pointers = 0xC0 + orders + 4 * instruments;
  uint32_t last_data = 0;
  int last = -1;
  for (uint32_t s = 0; s < samples; ++s) {
    const uint32_t header = LittleEndian(it, pointers + 4 * s, 4);
    const uint32_t data = LittleEndian(it, header + 0x48, 4);
    if (data >= last_data) {
      last_data = data;
      last = static_cast<int>(s);
    }
  }
  if (last < 0) return {};
  const uint32_t header = LittleEndian(it, pointers + 4 * last, 4);
  if ((LittleEndian(it, header + 0x12, 1) & 0x08) == 0) return {};  // stored plainly
  return {Allowance{XmpAspect::kSampleDataZeroTail, "sample " + std::to_string(last) + " ", false}};
}

// Everything that may differ for this file; fails the test for a limit the
// manifest names that no known limit explains.
std::vector<Allowance> Allowances(const CorpusEntry &entry, const std::string &variant,
                                  const std::vector<uint8_t> &original) {
  // The tracker that wrote a file (which libxmp names in the module type) is
  // not kept by the song model; writers name their own format version.
  std::vector<Allowance> allowed = {Allowance{XmpAspect::kType, "", false}};
  if (entry.expected != "same song") {
    bool known = false;
    for (const KnownLimit &limit : kKnownLimits) {
      if (entry.expected.find(limit.phrase) == std::string::npos) continue;
      allowed.push_back(Allowance{limit.aspect, limit.detail, true});
      known = true;
    }
    if (!known) ADD_FAILURE() << "the manifest names a limit the test does not know: " << entry.expected;
  }
  if (entry.format == "IT") {
    for (Allowance &a : ItCompressedSampleAtTheEnd(original)) allowed.push_back(a);
  }
  // Version 4 stores the rates of IT songs with linear slides in 1/128
  // semitone steps; a rate rounded to its step can fall on the other side of
  // libxmp's own 1/128 semitone finetune.
  if (variant == "v4") allowed.push_back(Allowance{XmpAspect::kPitchRounding, "", false});
  return allowed;
}

bool IsAllowed(const XmpDifference &difference, const std::vector<Allowance> &allowed) {
  for (const Allowance &a : allowed) {
    if (a.aspect == difference.aspect && difference.detail.find(a.detail) != std::string::npos) return true;
  }
  return false;
}

const std::vector<CorpusEntry> &Entries() { return CorpusManifest(); }

std::vector<uint8_t> DecodeFile(const std::string &path, uint32_t flags, int *result) {
  const DecodeOutcome outcome = DecodeWithLibrary(ReadWholeFile(path), flags);
  *result = outcome.result;
  return outcome.module;
}

TEST(Corpus, ManifestNamesFilesThatAreThere) {
  ASSERT_GT(Entries().size(), 0u) << "no manifest in " << CorpusDir();
  std::set<std::string> formats, variants;
  for (const CorpusEntry &entry : Entries()) {
    EXPECT_FALSE(ReadWholeFile(CorpusModulePath(entry)).empty()) << entry.module;
    for (const std::string &variant : entry.variants) {
      EXPECT_FALSE(ReadWholeFile(CorpusKwzPath(entry, variant)).empty()) << entry.module << " " << variant;
      variants.insert(variant);
    }
    formats.insert(entry.format);
  }
  EXPECT_EQ(formats, (std::set<std::string>{"IT", "XM", "S3M", "MOD", "MTM"}));
  EXPECT_EQ(variants, (std::set<std::string>{"raw", "v4", "lossless", "vorbis"}));
}

class CorpusSong : public testing::TestWithParam<size_t> {
 protected:
  const CorpusEntry &Entry() const { return Entries()[GetParam()]; }
};

TEST_P(CorpusSong, EveryFileDecodesInBothModes) {
  for (const std::string &variant : Entry().variants) {
    SCOPED_TRACE(variant);
    int full_result = -1, skipped_result = -1;
    const std::vector<uint8_t> full = DecodeFile(CorpusKwzPath(Entry(), variant), 0, &full_result);
    const std::vector<uint8_t> skipped = DecodeFile(CorpusKwzPath(Entry(), variant), UNKWZ_SKIP_SAMPLES, &skipped_result);
    EXPECT_EQ(full_result, 0);
    EXPECT_EQ(skipped_result, 0);
    // Skipping the samples writes them as zeros of their full size.
    EXPECT_EQ(full.size(), skipped.size());
  }
}

// The entries kept with both a raw and a lossless file.
const std::vector<size_t> &RawLosslessPairs() {
  static const std::vector<size_t> pairs = [] {
    std::vector<size_t> chosen;
    for (size_t i = 0; i < Entries().size(); ++i) {
      if (HasVariant(Entries()[i], "raw") && HasVariant(Entries()[i], "lossless")) chosen.push_back(i);
    }
    return chosen;
  }();
  return pairs;
}

class CorpusPair : public testing::TestWithParam<size_t> {};

TEST_P(CorpusPair, RawAndLosslessGiveTheSameModule) {
  const CorpusEntry &entry = Entries()[GetParam()];
  int raw_result = -1, lossless_result = -1;
  const std::vector<uint8_t> raw = DecodeFile(CorpusKwzPath(entry, "raw"), 0, &raw_result);
  const std::vector<uint8_t> lossless = DecodeFile(CorpusKwzPath(entry, "lossless"), 0, &lossless_result);
  ASSERT_EQ(raw_result, 0);
  ASSERT_EQ(lossless_result, 0);
  EXPECT_TRUE(raw == lossless) << raw.size() << " and " << lossless.size() << " bytes";
}

TEST_P(CorpusSong, IsTheSameSongInLibxmp) {
  const std::vector<uint8_t> original_bytes = ReadWholeFile(CorpusModulePath(Entry()));
  LibxmpModule original(original_bytes);
  ASSERT_NE(original.module, nullptr) << "libxmp refuses the original, error " << original.error;
  for (const std::string &variant : Entry().variants) {
    SCOPED_TRACE(variant);
    int result = -1;
    const std::vector<uint8_t> rebuilt_bytes = DecodeFile(CorpusKwzPath(Entry(), variant), 0, &result);
    ASSERT_EQ(result, 0);
    LibxmpModule rebuilt(rebuilt_bytes);
    ASSERT_NE(rebuilt.module, nullptr) << "libxmp refuses the rebuilt module, error " << rebuilt.error;
    XmpCompareOptions options;
    if (variant == "vorbis") {
      options.exact_sample_data = false;
      options.min_snr_db = kVorbisMinSnrDb;
    }
    options.pitch_tolerance = 1;
    const std::vector<Allowance> allowed = Allowances(Entry(), variant, original_bytes);
    const std::vector<XmpDifference> differences = CompareXmpModules(*original.module, *rebuilt.module, options);
    std::vector<XmpDifference> unexplained;
    bool manifest_limit_seen = false;
    for (const XmpDifference &d : differences) {
      if (!IsAllowed(d, allowed)) {
        unexplained.push_back(d);
        continue;
      }
      for (const Allowance &a : allowed) manifest_limit_seen |= a.named_by_manifest && a.aspect == d.aspect;
    }
    EXPECT_TRUE(unexplained.empty()) << DescribeDifferences(unexplained);
    // A limit the manifest names must show; otherwise its claim is stale.
    const bool manifest_names_limit =
        std::any_of(allowed.begin(), allowed.end(), [](const Allowance &a) { return a.named_by_manifest; });
    if (manifest_names_limit) {
      EXPECT_TRUE(manifest_limit_seen) << Entry().expected;
    }
  }
}

// MOD files are plain enough to compare byte for byte with the originals:
// the song name and all 31 sample slots (empty ones with the loop fields
// their tracker wrote), the song length and the order table are the same
// bytes; the restart byte is too, except that 0 is written as 0x7F; in the
// cells only periods differ, by at most 3, where a tracker's period table
// rounds 6848 x 2^(-n/12) differently (190 for 190.7, for instance); and the
// sample data is the same up to the end of the rebuilt file, since bytes an
// original carries after its last sample are no part of the song.
TEST(CorpusMod, RebuiltFilesMatchTheOriginalsByteForByte) {
  int compared = 0;
  for (const CorpusEntry &entry : Entries()) {
    if (entry.format != "MOD") continue;
    for (const std::string variant : {"raw", "lossless"}) {
      if (!HasVariant(entry, variant)) continue;
      SCOPED_TRACE(entry.module + " " + variant);
      const std::vector<uint8_t> original = ReadWholeFile(CorpusModulePath(entry));
      int result = -1;
      const std::vector<uint8_t> rebuilt = DecodeFile(CorpusKwzPath(entry, variant), 0, &result);
      ASSERT_EQ(result, 0);
      LibxmpModule loaded(original);
      ASSERT_NE(loaded.module, nullptr);
      const size_t patterns_end = 1084 + static_cast<size_t>(loaded.module->pat) * 64 * loaded.module->chn * 4;
      ASSERT_GE(original.size(), rebuilt.size());
      ASSERT_GE(rebuilt.size(), patterns_end);
      EXPECT_TRUE(std::equal(original.begin(), original.begin() + 951, rebuilt.begin())) << "name, sample slots, length";
      EXPECT_EQ(rebuilt[951], original[951] == 0 ? 0x7F : original[951]);
      EXPECT_TRUE(std::equal(original.begin() + 952, original.begin() + 1080, rebuilt.begin() + 952)) << "orders";
      for (size_t cell = 1084; cell < patterns_end; cell += 4) {
        const int period_a = (original[cell] & 0x0F) << 8 | original[cell + 1];
        const int period_b = (rebuilt[cell] & 0x0F) << 8 | rebuilt[cell + 1];
        ASSERT_EQ(original[cell] & 0xF0, rebuilt[cell] & 0xF0) << "cell at " << cell;
        ASSERT_EQ(original[cell + 2], rebuilt[cell + 2]) << "cell at " << cell;
        ASSERT_EQ(original[cell + 3], rebuilt[cell + 3]) << "cell at " << cell;
        ASSERT_LE(std::abs(period_a - period_b), 3) << "cell at " << cell;
      }
      EXPECT_TRUE(std::equal(rebuilt.begin() + patterns_end, rebuilt.end(), original.begin() + patterns_end))
          << "sample data";
      ++compared;
    }
  }
  EXPECT_GE(compared, 10);
}

INSTANTIATE_TEST_SUITE_P(Real, CorpusPair, testing::ValuesIn(RawLosslessPairs()),
                         [](const testing::TestParamInfo<size_t> &info) { return CorpusTestName(Entries()[info.param]); });
INSTANTIATE_TEST_SUITE_P(Real, CorpusSong, testing::Range<size_t>(0, Entries().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return CorpusTestName(Entries()[info.param]); });
}  // namespace

}  // namespace unkwz
