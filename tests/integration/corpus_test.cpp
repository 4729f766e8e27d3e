// Real modules and the KWZ files an independent encoder made from them:
// every file decodes, the raw and lossless files give the same module, and
// the rebuilt module is the same song as the original in libxmp's eyes,
// apart from the limits of the format that the manifest names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "support/corpus.h"
#include "support/decode_helpers.h"
#include "support/xmp_compare.h"
#include "unkwz.h"

namespace unkwz {
namespace {
// Vorbis is lossy, so its samples are held to a signal-to-noise bound. The
// encoder's Vorbis samples come out at 25 dB and more (most near 40 dB); a
// decoding fault (a wrong codebook or window, a lost or repeated packet, a
// shift of the values by even a few frames, a wrong channel) leaves no
// relation between the two signals and falls below 3 dB. 15 dB lies well
// clear of both: the error is under a fifth of the signal's amplitude.
constexpr double kVorbisMinSnrDb = 15.0;

// The limits of the format that the manifest names, and the one part of the
// song each may change.
struct KnownLimit {
  const char *phrase;
  std::set<XmpAspect> aspects;
};
const KnownLimit kKnownLimits[] = {
    {"channel muted flag", {XmpAspect::kChannels}},
    {"sample slot without data", {XmpAspect::kCounts}},
};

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

TEST_P(CorpusSong, RawAndLosslessGiveTheSameModule) {
  if (!HasVariant(Entry(), "raw") || !HasVariant(Entry(), "lossless")) GTEST_SKIP() << "no raw file kept";
  int raw_result = -1, lossless_result = -1;
  const std::vector<uint8_t> raw = DecodeFile(CorpusKwzPath(Entry(), "raw"), 0, &raw_result);
  const std::vector<uint8_t> lossless = DecodeFile(CorpusKwzPath(Entry(), "lossless"), 0, &lossless_result);
  ASSERT_EQ(raw_result, 0);
  ASSERT_EQ(lossless_result, 0);
  EXPECT_TRUE(raw == lossless) << raw.size() << " and " << lossless.size() << " bytes";
}

// The aspects the manifest allows to differ; fails the test for a reason
// that no known limit explains.
std::set<XmpAspect> AllowedAspects(const CorpusEntry &entry) {
  if (entry.expected == "same song") return {};
  for (const KnownLimit &limit : kKnownLimits) {
    if (entry.expected.find(limit.phrase) != std::string::npos) return limit.aspects;
  }
  ADD_FAILURE() << "the manifest names a limit the test does not know: " << entry.expected;
  return {};
}

TEST_P(CorpusSong, IsTheSameSongInLibxmp) {
  const std::vector<uint8_t> original_bytes = ReadWholeFile(CorpusModulePath(Entry()));
  XmpLoaded original(original_bytes);
  ASSERT_NE(original.module, nullptr) << "libxmp refuses the original, error " << original.error;
  const std::set<XmpAspect> allowed = AllowedAspects(Entry());
  for (const std::string &variant : Entry().variants) {
    SCOPED_TRACE(variant);
    int result = -1;
    const std::vector<uint8_t> rebuilt_bytes = DecodeFile(CorpusKwzPath(Entry(), variant), 0, &result);
    ASSERT_EQ(result, 0);
    XmpLoaded rebuilt(rebuilt_bytes);
    ASSERT_NE(rebuilt.module, nullptr) << "libxmp refuses the rebuilt module, error " << rebuilt.error;
    XmpCompareOptions options;
    if (variant == "vorbis") {
      options.exact_sample_data = false;
      options.min_snr_db = kVorbisMinSnrDb;
    }
    const std::vector<XmpDifference> differences = CompareXmpModules(*original.module, *rebuilt.module, options);
    std::vector<XmpDifference> unexplained;
    for (const XmpDifference &d : differences) {
      if (allowed.count(d.aspect) == 0) unexplained.push_back(d);
    }
    EXPECT_TRUE(unexplained.empty()) << DescribeDifferences(unexplained);
    // A named limit must show: otherwise the manifest's claim is stale.
    if (!allowed.empty()) {
      EXPECT_FALSE(differences.empty()) << Entry().expected;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Real, CorpusSong, testing::Range<size_t>(0, Entries().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return CorpusTestName(Entries()[info.param]); });
}  // namespace

}  // namespace unkwz
