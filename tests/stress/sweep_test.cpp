// SPDX-License-Identifier: Zlib
// Truncation and corruption sweeps: every prefix of a file, and single-byte
// changes of its unpacked song data (packed again), must decode without a
// fault, leave the caller's variables alone on failure, and give the same
// result and the same bytes on a second run. The tiny files are swept at
// every position; the seed files, the examples and the real files of the
// corpus (made by another encoder) at sampled positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pack/kwz_file.h"
#include "seed_songs.h"
#include "support/corpus.h"
#include "song_layout.h"
#include "support/decode_helpers.h"
#include "tiny_songs.h"
#include "unkwz.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

constexpr size_t kSampledPositions = 24;
// A changed byte may honestly ask for gigabytes (a sample length's top byte
// turned to 0xFF) or for millions of rows; such files test nothing that a
// smaller one does not, and would only make the sweep slow.
constexpr uint64_t kMemoryBudget = 16ull << 20;
constexpr uint64_t kCellBudget = 4000000;

// Decodes twice; both runs must agree. Returns the result code.
int DecodeTwice(const Bytes &kwz, uint32_t flags, const char *what, size_t position) {
  const DecodeOutcome first = DecodeWithLibrary(kwz, flags);
  const DecodeOutcome second = DecodeWithLibrary(kwz, flags);
  EXPECT_EQ(first.result, second.result) << what << " at " << position << ", flags " << flags;
  EXPECT_TRUE(first.module == second.module) << what << " at " << position << ", flags " << flags;
  EXPECT_TRUE(first.result == UNKWZ_RESULT_OK || first.result == UNKWZ_RESULT_NOT_KWZ ||
              first.result == UNKWZ_RESULT_DECODE_FAILED);
  return first.result;
}

// Every position below `size`, or `count` of them spread evenly plus the
// ones named (the interesting edges of the file).
std::vector<size_t> Positions(size_t size, bool every, size_t count, std::initializer_list<size_t> named) {
  std::set<size_t> positions;
  if (every) {
    for (size_t i = 0; i < size; ++i) positions.insert(i);
  } else {
    for (size_t k = 0; k < count; ++k) positions.insert(size * k / count);
    for (size_t p : named) {
      if (p < size) positions.insert(p);
    }
  }
  return {positions.begin(), positions.end()};
}

uint32_t PackedEnd(const Bytes &kwz) {
  KwzParts parts;
  EXPECT_TRUE(SplitKwzFile(kwz.data(), kwz.size(), UINT32_MAX, &parts));
  return static_cast<uint32_t>(kwz.size() - parts.sample_area.size());
}

// A prefix cut inside the packed song data cannot unpack; one that holds it
// all decodes, whatever is missing of the sample data.
void SweepPrefixes(const SeedFile &file, bool every) {
  const Bytes &kwz = file.kwz;
  const uint32_t packed_end = PackedEnd(kwz);
  for (size_t n : Positions(kwz.size() + 1, every, kSampledPositions, {3, 4, 8, 12, packed_end - 1, packed_end,
                                                                        packed_end + 1, kwz.size() - 1})) {
    const Bytes prefix(kwz.begin(), kwz.begin() + static_cast<std::ptrdiff_t>(n));
    for (uint32_t flags : {0u, UNKWZ_SKIP_SAMPLES}) {
      const int result = DecodeTwice(prefix, flags, file.name.c_str(), n);
      const int expected = n < 4 ? UNKWZ_RESULT_NOT_KWZ : n < packed_end ? UNKWZ_RESULT_DECODE_FAILED : UNKWZ_RESULT_OK;
      EXPECT_EQ(result, expected) << file.name << " cut to " << n << " bytes (song data ends at " << packed_end << ")";
    }
  }
}

// Each chosen byte of the song data takes a few other values; the file is
// then packed again with its sample area, so the decoder gets past the
// unpacker and meets the damage in the parser, the loader and the writers.
void SweepSongData(const SeedFile &file, bool every) {
  KwzParts parts;
  ASSERT_TRUE(SplitKwzFile(file.kwz.data(), file.kwz.size(), UINT32_MAX, &parts));
  const size_t size = parts.song_data.size();
  const SongLayout layout = WalkSongData(parts.song_data.data(), size, parts.version);
  for (size_t position : Positions(size, every, kSampledPositions,
                                   {layout.header_offset, layout.header_offset + 1, layout.orders_offset,
                                    layout.pattern_tracks_offset, layout.pattern_rows_offset, layout.plugins_offset})) {
    const uint8_t original = parts.song_data[position];
    for (uint8_t changed : {static_cast<uint8_t>(original ^ 0xFF), static_cast<uint8_t>(original + 1)}) {
      Bytes song_data = parts.song_data;
      song_data[position] = changed;
      const Bytes kwz = BuildKwzFile(parts.version, song_data, parts.sample_area);
      const uint32_t flags = position % 2 ? UNKWZ_SKIP_SAMPLES : 0;
      const DecodeDemand demand = EstimateDecodeDemand(kwz.data(), kwz.size(), flags, kMemoryBudget);
      if (demand.memory > kMemoryBudget || demand.cells > kCellBudget) continue;
      DecodeTwice(kwz, flags, file.name.c_str(), position);
    }
  }
}

const std::vector<SeedFile> &Tiny() {
  static const std::vector<SeedFile> files = TinyFiles();
  return files;
}

// The seed files of every codec and the examples: larger, so sampled.
const std::vector<SeedFile> &Larger() {
  static const std::vector<SeedFile> files = [] {
    std::vector<SeedFile> all = SmallSeedFiles();
    for (SeedFile &f : ExampleFiles()) all.push_back(std::move(f));
    return all;
  }();
  return files;
}

// The corpus files of up to this size: every variant and format, a few
// seconds of decoding in all (the larger files add length, not paths).
constexpr size_t kCorpusSweepMaxSize = 16 * 1024;

const std::vector<SeedFile> &Corpus() {
  static const std::vector<SeedFile> files = [] {
    std::vector<SeedFile> chosen;
    for (const CorpusEntry &entry : CorpusManifest()) {
      for (const std::string &variant : entry.variants) {
        std::vector<uint8_t> kwz = ReadWholeFile(CorpusKwzPath(entry, variant));
        if (kwz.empty() || kwz.size() > kCorpusSweepMaxSize) continue;
        chosen.push_back(SeedFile{variant + "_" + CorpusTestName(entry), std::move(kwz)});
      }
    }
    return chosen;
  }();
  return files;
}

class TinySweep : public testing::TestWithParam<size_t> {};
// One test per variant: each test program builds the seed files as it
// starts, which costs more than sweeping a small corpus file.
class CorpusSweep : public testing::TestWithParam<const char *> {
 protected:
  std::vector<const SeedFile *> Files() const {
    std::vector<const SeedFile *> files;
    const std::string prefix = std::string(GetParam()) + "_";
    for (const SeedFile &file : Corpus()) {
      if (file.name.rfind(prefix, 0) == 0) files.push_back(&file);
    }
    return files;
  }
};
class SampledSweep : public testing::TestWithParam<size_t> {};

TEST_P(TinySweep, EveryPrefix) { SweepPrefixes(Tiny()[GetParam()], true); }
TEST_P(TinySweep, EverySongDataByte) { SweepSongData(Tiny()[GetParam()], true); }
TEST_P(SampledSweep, Prefixes) { SweepPrefixes(Larger()[GetParam()], false); }
TEST_P(SampledSweep, SongDataBytes) { SweepSongData(Larger()[GetParam()], false); }
TEST_P(CorpusSweep, Prefixes) {
  for (const SeedFile *file : Files()) SweepPrefixes(*file, false);
}
TEST_P(CorpusSweep, SongDataBytes) {
  for (const SeedFile *file : Files()) SweepSongData(*file, false);
}

std::string FileName(const std::vector<SeedFile> &files, size_t i) {
  std::string name = files[i].name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sweep, TinySweep, testing::Range<size_t>(0, Tiny().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return FileName(Tiny(), info.param); });
INSTANTIATE_TEST_SUITE_P(Sweep, SampledSweep, testing::Range<size_t>(0, Larger().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return FileName(Larger(), info.param); });

INSTANTIATE_TEST_SUITE_P(Sweep, CorpusSweep, testing::ValuesIn(kCorpusVariants),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The real files are swept: every variant of every format must be there.
TEST(SweepFiles, CorpusFilesCoverEveryVariant) {
  std::set<std::string> variants;
  for (const SeedFile &file : Corpus()) variants.insert(file.name.substr(0, file.name.find('_')));
  EXPECT_EQ(variants, (std::set<std::string>{"raw", "v4", "lossless", "vorbis"}));
  EXPECT_GE(Corpus().size(), 40u);
}

// The tiny files are what the sweeps stand on: they must decode as they are.
TEST(SweepFiles, TinyFilesDecode) {
  for (const SeedFile &file : Tiny()) {
    EXPECT_EQ(DecodeWithLibrary(file.kwz).result, UNKWZ_RESULT_OK) << file.name;
  }
}
}  // namespace

}  // namespace unkwz
