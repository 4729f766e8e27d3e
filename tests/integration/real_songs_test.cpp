// SPDX-License-Identifier: Zlib
// Real songs, as Debian's game and demo packages ship them (collected by
// scripts/fetch-songs.sh into build/songs/; not part of the repository):
// each is packed by kwzpack with every codec and verify on, rebuilt by unkwz,
// and must be the same song in libxmp's eyes, its structure, sample data and
// the first 20 seconds it plays; its KWZ file, and cut and changed copies of
// some of them, decode without fault. Without the cache the tests skip.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pack/packing.h"
#include "support/corpus_files.h"
#include "support/xmp_compare.h"
#include "tools/cli_harness.h"
#include "unkwz.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

struct RealSong {
  std::string file;     // below the cache's files/
  std::string package;  // the Debian package it comes from
};

std::string SongCache() {
  const char *dir = std::getenv("UNKWZ_SONGS");
  return dir != nullptr && *dir != '\0' ? dir : UNKWZ_SONGS_DIR;
}

// The songs of the cache's manifest; one placeholder without a cache, whose
// tests skip with a message.
std::vector<RealSong> RealSongs() {
  std::vector<RealSong> songs;
  for (std::vector<std::string> &row : ReadManifestRows(SongCache() + "/manifest.tsv")) {
    row.resize(2);
    RealSong song;
    song.file = row[0];
    song.package = row[1];
    if (!song.file.empty()) songs.push_back(song);
  }
  if (songs.empty()) songs.push_back(RealSong{"", ""});
  return songs;
}

// Songs that do not round-trip because of a limit of the format, and the
// drop by which kwzpack names it on standard error (checked: a limit that
// goes unsaid is a loss). A song listed here that round-trips fails the
// test too, so that the list only ever shrinks.
struct KwzLimit {
  const char *drop;  // what a "drops:" line of kwzpack says
  const char *why;   // what libxmp then sees differently
};

const std::map<std::string, KwzLimit> &SongsAtAKwzLimit() {
  static const std::map<std::string, KwzLimit> limits = {
      // The writer signs a 6- or 8-channel MOD as the channel count says
      // ("CD81" for "8CHN"); libxmp then takes it for another tracker's and
      // ignores its restart byte (14, 21, 41), which the rebuilt file holds.
      {"ironseed-data/COMBAT.mod", {"signature \"8CHN\"", "restart 14 becomes 0"}},
      {"ironseed-data/INTRO1.mod", {"signature \"8CHN\"", "restart 21 becomes 0"}},
      {"ironseed-data/SCAVENG.mod", {"signature \"6CHN\"", "restart 41 becomes 0"}},
      // Written back as stereo with centred channels (how Scream Tracker
      // plays a mono file); libxmp plays the original in stereo.
      {"njam-data/ritam.s3m", {"the mono bit", "every channel's pan becomes the centre"}},
      // Text after a zero byte in instrument names, and channel 15's mute bit.
      {"pingus-data/sorcerer.it", {"hold bytes after a zero byte", "names cut; channel 15 unmuted"}},
  };
  return limits;
}

// Differences that are libxmp's or a written limit of the rebuilding, not a
// loss of the packing:
// - libxmp stops short decompressing some IT 2.14/2.15 samples of the
//   original and reads zeros to their end (kSampleDataZeroTail); the
//   rebuilt file stores those samples whole;
// - the IT writer writes a ping-pong bit only with its loop bit, so a
//   ping-pong mode left over without its loop (a no-op for every player)
//   does not come back.
bool IsAllowed(const XmpDifference &difference) {
  if (difference.aspect == XmpAspect::kSampleDataZeroTail) return true;
  unsigned original = 0, rebuilt = 0;
  if (difference.aspect == XmpAspect::kSamples &&
      std::sscanf(difference.detail.c_str(), "sample %*d flags: %u became %u", &original, &rebuilt) == 2) {
    unsigned leftover = 0;
    if (!(original & XMP_SAMPLE_LOOP)) leftover |= XMP_SAMPLE_LOOP_BIDIR;
    if (!(original & XMP_SAMPLE_SLOOP)) leftover |= XMP_SAMPLE_SLOOP_BIDIR;
    return (original & ~leftover) == rebuilt && original != rebuilt;
  }
  return false;
}

// What a player hears: libxmp's name for the format and tracker is not
// compared, since the writers name their own tracker.
XmpCompareOptions SongOnly() {
  XmpCompareOptions options;
  options.compare_type = false;
  return options;
}

class RealSongTest : public testing::TestWithParam<RealSong> {
 protected:
  void SetUp() override {
    if (GetParam().file.empty())
      GTEST_SKIP() << "no song cache at " << SongCache()
                   << ": run scripts/fetch-songs.sh, then build again so that the tests list its songs";
    path_ = SongCache() + "/files/" + GetParam().file;
    module_ = ReadBytes(path_);
    ASSERT_FALSE(module_.empty()) << path_;
  }

  // kwzpack with verify, then unkwz: the rebuilt module, or none after a
  // failure that the test has reported.
  // `codec`: the value of --codec, and options after it.
  Bytes RoundTrip(const std::string &codec, const std::vector<std::string> &more = {}) {
    const std::string name = codec + std::to_string(more.size());
    const std::string kwz = scratch_ / (name + ".kwz"), rebuilt = scratch_ / (name + ".module");
    std::vector<std::string> args = {"-q", "--verify", "--codec=" + codec};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-o", kwz, path_});
    const CliRun pack = RunPacker(args, scratch_.path());
    EXPECT_EQ(pack.exit_code, 0) << "kwzpack --verify --codec=" << codec << ":\n" << pack.err;
    if (pack.exit_code != 0) return {};
    const CliRun unpack = RunUnkwz({"-q", "-o", rebuilt, kwz}, scratch_.path());
    EXPECT_EQ(unpack.exit_code, 0) << "unkwz of the --codec=" << codec << " file:\n" << unpack.err;
    return unpack.exit_code == 0 ? ReadBytes(rebuilt) : Bytes{};
  }

  // Checks a difference found against the list of known failures.
  void Expect(bool same, const std::string &what) {
    const auto limit = SongsAtAKwzLimit().find(GetParam().file);
    if (limit == SongsAtAKwzLimit().end()) {
      EXPECT_TRUE(same) << GetParam().file << " (" << GetParam().package << "): " << what;
      return;
    }
    if (same) {
      ADD_FAILURE() << GetParam().file << " round-trips now: remove it from SongsAtAKwzLimit (" << limit->second.why << ")";
      return;
    }
    const CliRun said = RunPacker({"-o", scratch_ / "said.kwz", path_}, scratch_.path());
    bool named = false;
    std::istringstream lines(said.err);
    for (std::string line; std::getline(lines, line);)
      named |= line.find(": drops: ") != std::string::npos && line.find(limit->second.drop) != std::string::npos;
    EXPECT_TRUE(named)
        << GetParam().file << ": " << limit->second.why << ", but kwzpack does not say it drops "
        << limit->second.drop << ":\n" << said.err;
  }

  std::string path_;
  Bytes module_;
  ScratchDir scratch_;
};

// The lossless codecs give one and the same module, which is the song:
// libxmp's structure, sample values, and 20 seconds of its playing.
TEST_P(RealSongTest, LosslessRoundTripGivesTheSong) {
  const Bytes rebuilt = RoundTrip("auto");
  if (rebuilt.empty()) return;
  for (const char *codec : {"raw", "delta", "predict"})
    EXPECT_TRUE(RoundTrip(codec) == rebuilt) << "--codec=" << codec << " gives another module than --codec=auto";
  // Container version 4 loses what kwzpack reports (file names, exact IT
  // rates) and nothing else: verify passes.
  const CliRun v4 = RunPacker({"-q", "--verify", "--format-version=4", "-o", scratch_ / "v4.kwz", path_},
                                   scratch_.path());
  EXPECT_EQ(v4.exit_code, 0) << "kwzpack --verify --format-version=4:\n" << v4.err;
  std::vector<XmpDifference> differences;
  bool zero_tail = false;
  for (const XmpDifference &difference : CompareXmpFiles(module_, rebuilt, SongOnly())) {
    zero_tail |= difference.aspect == XmpAspect::kSampleDataZeroTail;
    if (!IsAllowed(difference)) differences.push_back(difference);
  }
  bool same = differences.empty();
  std::string what = DescribeDifferences(differences);
  // Where libxmp cut the original's samples short, it plays those cut
  // samples: the sound of the two cannot be the same.
  if (same && !zero_tail) {
    const std::vector<int16_t> original_pcm = RenderWithLibxmp(module_, 20), rebuilt_pcm = RenderWithLibxmp(rebuilt, 20);
    same = !original_pcm.empty() && original_pcm == rebuilt_pcm;
    size_t first = 0;
    while (first < original_pcm.size() && first < rebuilt_pcm.size() && original_pcm[first] == rebuilt_pcm[first]) ++first;
    what = "what libxmp plays differs from " + std::to_string(static_cast<double>(first) / (2 * 44100.0)) +
           " s on (" + std::to_string(original_pcm.size()) + " and " + std::to_string(rebuilt_pcm.size()) + " values)";
  }
  Expect(same, what);
}

// Lossy samples keep everything but their exact values: compared with the
// lossless rebuild, the structure is the same and each sample stays above a
// signal-to-noise bound that a silent, misplaced or swapped sample fails.
TEST_P(RealSongTest, LossyRoundTripKeepsTheSong) {
  const Bytes lossless = RoundTrip("auto");
  if (lossless.empty()) return;
  std::vector<std::vector<std::string>> codecs = {{"vorbis"}, {"vorbis", "--shared-headers"}};
  if (CodecAvailable(CodecChoice::kMpeg)) codecs.push_back({"mpeg"});
  for (const std::vector<std::string> &choice : codecs) {
    const std::string &codec = choice[0];
    const Bytes lossy = RoundTrip(codec, std::vector<std::string>(choice.begin() + 1, choice.end()));
    if (lossy.empty()) continue;
    XmpCompareOptions options = SongOnly();
    options.exact_sample_data = false;
    // Vorbis keeps real songs' samples 15 dB and more above its error. MPEG
    // layer III at the low rates of tracker samples (8 kHz for most MOD
    // samples) cuts their upper half band: short drum hits keep 1.8 dB at
    // worst. Both still fail a sample that is silent, misplaced or of
    // another sample (0 dB and less).
    options.min_snr_db = codec == "mpeg" ? 1 : 6;
    const std::vector<XmpDifference> differences = CompareXmpFiles(lossless, lossy, options);
    EXPECT_TRUE(differences.empty()) << "--codec=" << codec << ": " << DescribeDifferences(differences);
  }
}

// Cuts and single-byte changes of a KWZ file, bounded in number: every one
// decodes to a result of the library (0, 2 or 3), never to a fault; run
// under the sanitizers, any read out of bounds shows too.
TEST_P(RealSongTest, KwzFileAndDamagedCopiesDecodeWithoutFault) {
  const PackOutcome packed = PackModuleFile(module_.data(), static_cast<uint32_t>(module_.size()), ModulePackOptions{}, false);
  ASSERT_TRUE(packed.read) << packed.error;
  const Bytes &kwz = packed.kwz;
  auto decode = [](const Bytes &bytes) {
    void *data = const_cast<uint8_t *>(bytes.data());
    uint32_t length = static_cast<uint32_t>(bytes.size());
    const int result = UNKWZ_Decode(&data, &length, 0);
    if (result == UNKWZ_RESULT_OK) UNKWZ_Free(data);
    return result;
  };
  ASSERT_EQ(decode(kwz), UNKWZ_RESULT_OK);
  // One song in eight (by an FNV-1a hash of its name, the same on every
  // platform) gets the damaged copies: enough variety, bounded time.
  uint32_t hash = 2166136261u;
  for (char c : GetParam().file) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  if (hash % 8 != 0) return;
  constexpr int kCuts = 24, kChanges = 48;
  for (int k = 0; k < kCuts; ++k) {
    const Bytes prefix(kwz.begin(), kwz.begin() + static_cast<std::ptrdiff_t>(kwz.size() * k / kCuts));
    const int result = decode(prefix);
    EXPECT_TRUE(result == 0 || result == 2 || result == 3) << "prefix of " << prefix.size() << " bytes: " << result;
  }
  uint32_t state = 0x9E3779B9u;
  for (int k = 0; k < kChanges; ++k) {
    state = state * 1664525u + 1013904223u;
    Bytes changed = kwz;
    const size_t at = (state >> 8) % changed.size();
    // Half of them flip one bit, half put any other value there.
    uint8_t flip = static_cast<uint8_t>(1u << (k % 8));
    if (k >= kChanges / 2 && (state >> 24) != 0) flip = static_cast<uint8_t>(state >> 24);
    changed[at] = static_cast<uint8_t>(changed[at] ^ flip);
    const int result = decode(changed);
    EXPECT_TRUE(result == 0 || result == 2 || result == 3) << "byte " << at << " changed: " << result;
  }
}

// Names the song in failure messages (gtest would print its bytes).
void PrintTo(const RealSong &song, std::ostream *out) { *out << (song.file.empty() ? "(no songs)" : song.file); }

std::string BaseName(const std::string &file) {
  std::string name;
  for (char c : file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::string SongName(const testing::TestParamInfo<RealSong> &info) {
  if (info.param.file.empty()) return "NoSongCache";
  // "a-b.mod" and "a_b.mod" read alike: the later one gets its number.
  static const std::vector<RealSong> songs = RealSongs();
  const std::string name = BaseName(info.param.file);
  for (size_t k = 0; k < info.index && k < songs.size(); ++k)
    if (BaseName(songs[k].file) == name) return name + "_" + std::to_string(info.index);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cache, RealSongTest, testing::ValuesIn(RealSongs()), SongName);
}  // namespace
}  // namespace unkwz
