// SPDX-License-Identifier: Zlib
// Real modules through the whole chain: module -> kwzpack's reader and packer
// -> the library's decode -> libxmp, which must see the song of the original
// module (the manifest names the few limits of the format). And the packing
// of a rebuilt module is a fixed point: packing and decoding it again gives
// the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"
#include "support/corpus_files.h"
#include "support/decode_helpers.h"
#include "support/xmp_compare.h"
#include "unkwz.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

// Reads, packs and decodes; fails the test on any error on the way.
Bytes PackAndDecode(const Bytes &module, const ModulePackOptions &options, uint32_t decode_flags = 0,
                    ReadReport *report = nullptr) {
  ModuleReadResult read = ReadModule(module.data(), static_cast<uint32_t>(module.size()));
  EXPECT_NE(read.song, nullptr) << read.error;
  if (read.song == nullptr) return {};
  const Bytes kwz = PackModuleSong(*read.song, options, read.report);
  FreeSong(read.song);
  if (report != nullptr) *report = read.report;
  const DecodeOutcome decoded = DecodeWithLibrary(kwz, decode_flags);
  EXPECT_EQ(decoded.result, 0);
  return decoded.module;
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += "  " + line + "\n";
  return text;
}

std::string Joined(const std::vector<XmpDifference> &differences) {
  std::string text;
  for (const XmpDifference &d : differences) text += "  " + d.detail + "\n";
  return text;
}

// What a player hears: the format libxmp names the file is not compared.
XmpCompareOptions SongOnly() {
  XmpCompareOptions options;
  options.compare_type = false;
  return options;
}

class CorpusModuleRoundTrip : public testing::TestWithParam<CorpusModule> {
 protected:
  Bytes module_ = ReadCorpusFile("modules/" + GetParam().name);
};

// libxmp reads the ModPlug ADPCM samples of IT files as plain PCM (and so
// cuts them at the end of the file), where the reader decodes them: those
// samples are the reader's to get right, not libxmp's to judge.
std::vector<XmpDifference> WithoutAdpcmSamples(const std::vector<XmpDifference> &differences, const ReadReport &report) {
  std::vector<XmpDifference> kept;
  for (const XmpDifference &difference : differences) {
    bool adpcm = false;
    for (const std::string &note : report.notes) {
      // "sample 3: 4-bit ADPCM ...", numbered from 1.
      unsigned number = 0;
      if (note.find(": 4-bit ADPCM") != std::string::npos && std::sscanf(note.c_str(), "sample %u:", &number) == 1 &&
          difference.sample == static_cast<int>(number) - 1)
        adpcm = true;
    }
    if (!adpcm) kept.push_back(difference);
  }
  return kept;
}

// What libxmp sees differently in the module that the library rebuilds from
// the other encoder's KWZ file of the same module: limits of the rebuilding,
// not of the packing, which packing cannot undo.
std::vector<XmpDifference> OtherEncoderDifferences(const std::string &name, const Bytes &module) {
  for (const char *variant : {"lossless", "raw"}) {
    const std::string path = std::string("kwz/") + variant + "/" + name + ".kwz";
    if (!CorpusFileExists(path)) continue;
    const DecodeOutcome decoded = DecodeWithLibrary(ReadCorpusFile(path));
    if (decoded.result == 0) return CompareXmpFiles(module, decoded.module, SongOnly());
  }
  return {};
}

std::vector<XmpDifference> Without(const std::vector<XmpDifference> &all, const std::vector<XmpDifference> &known) {
  std::vector<XmpDifference> kept;
  for (const XmpDifference &d : all)
    if (std::find(known.begin(), known.end(), d) == known.end()) kept.push_back(d);
  return kept;
}

TEST_P(CorpusModuleRoundTrip, LibxmpSeesTheSameSong) {
  ReadReport report;
  const Bytes rebuilt = PackAndDecode(module_, ModulePackOptions{}, 0, &report);
  const std::vector<XmpDifference> differences = Without(
      WithoutAdpcmSamples(CompareXmpFiles(module_, rebuilt, SongOnly()), report), OtherEncoderDifferences(GetParam().name, module_));
  if (GetParam().expected == "same song") {
    EXPECT_TRUE(differences.empty()) << Joined(differences) << "reported as dropped:\n" << Joined(report.dropped);
  } else {
    // A limit of the format: the reader must have named it.
    EXPECT_FALSE(report.dropped.empty() && !differences.empty()) << Joined(differences);
  }
}

// Every lossless codec gives the same samples; Vorbis stays above a
// signal-to-noise bound. Vorbis is a perceptual codec: at quality 0.4 it
// keeps the samples of real songs 15 to 30 dB above its error, but the
// player test cases hold tiny square waves and noise bursts whose edges it
// smooths (7.5 dB the worst seen). 6 dB still fails a sample that is silent,
// of another sample or in the wrong channel, which give 0 dB and less.
TEST_P(CorpusModuleRoundTrip, EveryCodecGivesTheSong) {
  for (CodecChoice codec : {CodecChoice::kRaw, CodecChoice::kDelta, CodecChoice::kPredict}) {
    ModulePackOptions options;
    options.codec = codec;
    const Bytes auto_packed = PackAndDecode(module_, ModulePackOptions{});
    EXPECT_EQ(PackAndDecode(module_, options), auto_packed) << "codec " << int(codec);
  }
  ModulePackOptions vorbis;
  vorbis.codec = CodecChoice::kVorbis;
  vorbis.shared_headers = true;
  const Bytes lossy = PackAndDecode(module_, vorbis);
  XmpCompareOptions compare = SongOnly();
  compare.exact_sample_data = false;
  compare.min_snr_db = 6;
  const std::vector<XmpDifference> differences = CompareXmpFiles(PackAndDecode(module_, ModulePackOptions{}), lossy, compare);
  EXPECT_TRUE(differences.empty()) << Joined(differences);
}

TEST_P(CorpusModuleRoundTrip, PackingTheRebuiltModuleIsAFixedPoint) {
  for (CodecChoice codec : {CodecChoice::kAuto, CodecChoice::kRaw, CodecChoice::kDelta, CodecChoice::kPredict}) {
    ModulePackOptions options;
    options.codec = codec;
    const Bytes once = PackAndDecode(module_, options);
    EXPECT_EQ(PackAndDecode(once, options), once) << "codec " << int(codec);
  }
  // Vorbis changes the sample values on every pass; everything else stays.
  ModulePackOptions vorbis;
  vorbis.codec = CodecChoice::kVorbis;
  const Bytes once = PackAndDecode(module_, vorbis, UNKWZ_SKIP_SAMPLES);
  EXPECT_EQ(PackAndDecode(once, vorbis, UNKWZ_SKIP_SAMPLES), once);
  // Container version 4 too.
  ModulePackOptions v4;
  v4.version = 4;
  const Bytes old = PackAndDecode(module_, v4);
  EXPECT_EQ(PackAndDecode(old, v4), old);
}

std::string ModuleName(const testing::TestParamInfo<CorpusModule> &info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusModuleRoundTrip, testing::ValuesIn(CorpusModules()), ModuleName);
}  // namespace

}  // namespace unkwz

namespace unkwz {
namespace {
// The other encoder's KWZ files: decoding one and packing the module again
// gives a file that decodes to the same bytes, for each variant kept.
class OtherEncoderRepack : public testing::TestWithParam<CorpusModule> {};

TEST_P(OtherEncoderRepack, DecodesToTheSameBytes) {
  int checked = 0;
  for (const char *variant : {"raw", "lossless", "v4", "vorbis"}) {
    const std::string path = std::string("kwz/") + variant + "/" + GetParam().name + ".kwz";
    if (!CorpusFileExists(path)) continue;
    const DecodeOutcome first = DecodeWithLibrary(ReadCorpusFile(path));
    ASSERT_EQ(first.result, 0) << path;
    ModulePackOptions options;
    if (std::string(variant) == "v4") options.version = 4;
    EXPECT_EQ(PackAndDecode(first.module, options), first.module) << path;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, OtherEncoderRepack, testing::ValuesIn(CorpusModules()), ModuleName);
}  // namespace
}  // namespace unkwz
