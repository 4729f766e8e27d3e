// SPDX-License-Identifier: Zlib
// The MOD variants that the writer does not make: other signatures, the
// FLT8 pattern layout and 15-sample files. Each reads into the song of the
// file the writer makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pack/demo_song.h"
#include "pack/module_pack.h"
#include "pack/packer.h"
#include "pack/readers/module_reader.h"
#include "pack/repack_compare.h"
#include "support/decode_helpers.h"
#include "support/song_ptr.h"
#include "support/xmp_compare.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;
constexpr size_t kHeader = 1084;
constexpr size_t kPattern4 = 1024;

// Read, pack, decode: the module the writer makes of what the reader read.
Bytes Rebuilt(const Bytes &module, ReadReport *report = nullptr) {
  ModuleReadResult read = ReadModule(module.data(), static_cast<uint32_t>(module.size()));
  EXPECT_NE(read.song, nullptr) << read.error;
  if (read.song == nullptr) return {};
  const Bytes kwz = PackModuleSong(*read.song, ModulePackOptions{}, read.report);
  FreeSong(read.song);
  if (report != nullptr) *report = read.report;
  return DecodeWithLibrary(kwz).module;
}

// The demo MOD (4 channels, M.K.) as the writer makes it.
Bytes DemoMod() {
  SongPtr song(MakeDemoSong(ModuleFormat::kMod));
  return DecodeWithLibrary(PackSong(*song, PackOptions{})).module;
}

uint32_t Patterns(const Bytes &mod) {
  uint32_t n = 0;
  for (size_t i = 0; i < 128; ++i) n = std::max<uint32_t>(n, mod[952 + i] + 1u);
  return n;
}

// The 4-channel demo widened to 8 channels (channels 4 to 7 repeat 0 to 3
// with the effect dropped), with the signature given.
Bytes EightChannels(const Bytes &mk, const char *signature) {
  Bytes out(mk.begin(), mk.begin() + kHeader);
  std::memcpy(out.data() + 1080, signature, 4);
  const uint32_t patterns = Patterns(mk);
  for (uint32_t p = 0; p < patterns; ++p) {
    for (uint32_t r = 0; r < 64; ++r) {
      const uint8_t *row = mk.data() + kHeader + p * kPattern4 + r * 16;
      out.insert(out.end(), row, row + 16);
      for (int c = 0; c < 4; ++c) out.insert(out.end(), {row[4 * c], row[4 * c + 1], uint8_t(row[4 * c + 2] & 0xF0), 0});
    }
  }
  out.insert(out.end(), mk.begin() + static_cast<long>(kHeader + patterns * kPattern4), mk.end());
  return out;
}

// The same song in Startrekker's FLT8 layout: each 8-channel pattern as
// its left and right halves one after the other, order entries doubled.
Bytes Flt8(const Bytes &cd81) {
  Bytes out(cd81.begin(), cd81.begin() + kHeader);
  std::memcpy(out.data() + 1080, "FLT8", 4);
  for (size_t i = 0; i < 128; ++i) out[952 + i] = static_cast<uint8_t>(cd81[952 + i] * 2);
  const uint32_t patterns = Patterns(cd81);
  for (uint32_t p = 0; p < patterns; ++p) {
    for (int half = 0; half < 2; ++half) {
      for (uint32_t r = 0; r < 64; ++r) {
        const uint8_t *cells = cd81.data() + kHeader + p * 2 * kPattern4 + r * 32 + half * 16;
        out.insert(out.end(), cells, cells + 16);
      }
    }
  }
  out.insert(out.end(), cd81.begin() + static_cast<long>(kHeader + patterns * 2 * kPattern4), cd81.end());
  return out;
}

TEST(ModVariants, SignaturesOfTheSameChannelCount) {
  const Bytes mk = DemoMod();
  EXPECT_EQ(Rebuilt(mk), mk);
  for (const char *signature : {"M!K!", "FLT4", "4CHN", "FA04"}) {
    Bytes other = mk;
    std::memcpy(other.data() + 1080, signature, 4);
    ReadReport report;
    EXPECT_EQ(Rebuilt(other, &report), mk) << signature;
    // The signature is not written back, and players tell the tracker from it.
    EXPECT_EQ(std::count_if(report.dropped.begin(), report.dropped.end(),
                            [](const std::string &d) { return d.rfind("signature", 0) == 0; }),
              1)
        << signature;
  }
  const Bytes cd81 = EightChannels(mk, "CD81");
  EXPECT_EQ(Rebuilt(cd81), cd81);
  for (const char *signature : {"8CHN", "OKTA", "OCTA", "FA08", "08CH"}) {
    Bytes other = cd81;
    std::memcpy(other.data() + 1080, signature, 4);
    ReadReport report;
    EXPECT_EQ(Rebuilt(other, &report), cd81) << signature;
    // Digital Tracker's FA08 plays by CD81's rules; the others by other
    // trackers' (8CHN: FastTracker's period range).
    const bool same_rules = std::strcmp(signature, "FA08") == 0;
    EXPECT_EQ(std::count_if(report.dropped.begin(), report.dropped.end(),
                            [](const std::string &d) { return d.rfind("signature", 0) == 0; }),
              same_rules ? 0 : 1)
        << signature;
  }
}

// Mod's Grave writes 8-channel songs under "M.K."; players tell them by the
// file size (8-channel patterns and the samples fill it exactly), the
// default finetune and volume of every sample and a restart byte of 0.
TEST(ModVariants, EightChannelsUnderTheFourChannelSignature) {
  Bytes cd81 = EightChannels(DemoMod(), "CD81");
  for (int i = 0; i < 31; ++i) cd81[20 + 30 * i + 24] = 0, cd81[20 + 30 * i + 25] = 64;
  cd81[951] = 0;
  Bytes wow = cd81;
  std::memcpy(wow.data() + 1080, "M.K.", 4);
  {
    LibxmpModule loaded(wow);
    ASSERT_NE(loaded.module, nullptr);
    ASSERT_EQ(loaded.module->chn, 8) << "the fixture is not what players take for 8 channels";
  }
  ReadReport report;
  EXPECT_EQ(Rebuilt(wow, &report), cd81);
  EXPECT_EQ(std::count_if(report.dropped.begin(), report.dropped.end(),
                          [](const std::string &d) { return d.find("8-channel file written as M.K.") != std::string::npos; }),
            1);
  // One odd byte more is allowed; two more, a sample's own volume or a
  // restart byte make it a 4-channel file with bytes after its samples.
  Bytes odd = wow;
  odd.push_back(0);
  EXPECT_EQ(Rebuilt(odd), cd81);
  Bytes longer = odd, loud = wow, restart = wow;
  longer.push_back(0);
  loud[20 + 25] = 63;
  restart[951] = 1;
  for (const Bytes *file : {&longer, &loud, &restart}) {
    ModuleReadResult read = ReadModule(file->data(), static_cast<uint32_t>(file->size()));
    ASSERT_NE(read.song, nullptr);
    EXPECT_EQ(read.song->header.num_channels, 4);
    FreeSong(read.song);
  }
}

// The note of the writer's period (the inverse the reader uses), 0 for none.
uint32_t NoteOf(uint32_t period) {
  for (uint32_t n = 1; n <= 120; ++n)
    if (period != 0 && static_cast<uint32_t>(6848.0 * std::pow(2.0, (1.0 - n) / 12.0) + 0.5) == period) return n;
  return 0;
}
uint32_t Period(const uint8_t *cell) { return static_cast<uint32_t>(cell[0] & 0x0F) << 8 | cell[1]; }

// The demo MOD's patterns as tracks, one per pattern and channel: the
// 4-byte cells of channel c of pattern p are track 4p + c.
std::vector<Bytes> Tracks(const Bytes &mk) {
  std::vector<Bytes> tracks;
  for (uint32_t p = 0; p < Patterns(mk); ++p)
    for (uint32_t c = 0; c < 4; ++c) {
      Bytes t;
      for (uint32_t r = 0; r < 64; ++r) {
        const uint8_t *cell = mk.data() + kHeader + p * kPattern4 + r * 16 + c * 4;
        t.insert(t.end(), cell, cell + 4);
      }
      tracks.push_back(t);
    }
  return tracks;
}

size_t SampleBytes(const Bytes &mk) {
  size_t n = 0;
  for (int i = 0; i < 31; ++i) n += 2u * (mk[20 + 30 * i + 22] << 8 | mk[20 + 30 * i + 23]);
  return n;
}

// The demo MOD as Chiptracker keeps it: the order list played straight
// through, each pattern naming its four tracks; notes as numbers, loop
// starts in bytes.
Bytes Chiptracker(const Bytes &mk) {
  const uint32_t length = mk[950];
  Bytes out(mk.begin(), mk.begin() + 20);
  out.insert(out.end(), {0, 0});
  for (int i = 0; i < 31; ++i) {
    const uint8_t *h = mk.data() + 20 + 30 * i;
    out.insert(out.end(), h, h + 26);
    const uint32_t loop_bytes = 2u * (h[26] << 8 | h[27]);
    out.insert(out.end(), {uint8_t(loop_bytes >> 8), uint8_t(loop_bytes), h[28], h[29]});
  }
  out.insert(out.end(), {'K', 'R', 'I', 'S', uint8_t(length), 0});
  Bytes index(1024, 0);
  for (uint32_t o = 0; o < length; ++o)
    for (uint32_t c = 0; c < 4; ++c) index[2 * (4 * o + c)] = static_cast<uint8_t>(4 * mk[952 + o] + c);
  out.insert(out.end(), index.begin(), index.end());
  out.insert(out.end(), {0, 0});
  for (const Bytes &t : Tracks(mk))
    for (size_t r = 0; r < 64; ++r) {
      const uint8_t *cell = t.data() + 4 * r;
      const uint32_t note = NoteOf(Period(cell));
      out.insert(out.end(), {uint8_t(note ? 2 * (note - 1) : 0), uint8_t((cell[0] & 0xF0) | cell[2] >> 4),
                             uint8_t(cell[2] & 0x0F), cell[3]});
    }
  out.insert(out.end(), mk.end() - static_cast<long>(SampleBytes(mk)), mk.end());
  return out;
}

// The same in Ice Tracker's layout: Protracker cells, the track table in
// place of the order list, "IT10" at 1464; finetunes 0, which it does not
// play.
Bytes IceTracker(const Bytes &mk) {
  const uint32_t length = mk[950];
  Bytes out(mk.begin(), mk.begin() + 950);
  for (int i = 0; i < 31; ++i) out[20 + 30 * i + 24] = 0;
  const std::vector<Bytes> tracks = Tracks(mk);
  out.insert(out.end(), {uint8_t(length), uint8_t(tracks.size())});
  Bytes table(512, 0);
  for (uint32_t o = 0; o < length; ++o)
    for (uint32_t c = 0; c < 4; ++c) table[4 * o + c] = static_cast<uint8_t>(4 * mk[952 + o] + c);
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), {'I', 'T', '1', '0'});
  for (const Bytes &t : tracks) out.insert(out.end(), t.begin(), t.end());
  out.insert(out.end(), mk.end() - static_cast<long>(SampleBytes(mk)), mk.end());
  return out;
}

// The demo MOD packed the AC1D Packer's way: patterns as runs of cells,
// channel by channel, notes as indices into Protracker's 36 periods.
Bytes Ac1d(const Bytes &mk) {
  static const uint16_t kPt[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  const uint32_t patterns = Patterns(mk);
  Bytes out(0x380, 0);
  out[0] = mk[950], out[1] = mk[951], out[2] = 0xAC, out[3] = 0x1D;
  for (int i = 0; i < 31; ++i) std::memcpy(out.data() + 8 + 8 * i, mk.data() + 20 + 30 * i + 22, 8);
  std::memcpy(out.data() + 0x300, mk.data() + 952, 128);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  };
  for (uint32_t p = 0; p < patterns; ++p) {
    put32(256 + 4 * p, static_cast<uint32_t>(out.size()));
    out.resize(out.size() + 12, 0);
    for (uint32_t c = 0; c < 4; ++c)
      for (uint32_t r = 0; r < 64; ++r) {
        const uint8_t *cell = mk.data() + kHeader + p * kPattern4 + r * 16 + c * 4;
        const uint32_t instrument = (cell[0] & 0xF0) | cell[2] >> 4;
        uint32_t index = 0x3F;
        for (uint32_t k = 0; k < 36; ++k)
          if (Period(cell) == kPt[k]) index = k + 1 + 0x0B;
        out.push_back(static_cast<uint8_t>(((instrument & 0x30) << 2) | index));
        const uint32_t effect = cell[2] & 0x0F;
        if (effect == 0 && cell[3] == 0) {
          out.push_back(static_cast<uint8_t>((instrument & 0x0F) << 4 | 0x07));
        } else {
          out.push_back(static_cast<uint8_t>((instrument & 0x0F) << 4 | effect));
          out.push_back(cell[3]);
        }
      }
  }
  put32(256 + 4 * patterns, static_cast<uint32_t>(out.size()));  // one past the last, as the packer stores it
  put32(4, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), mk.end() - static_cast<long>(SampleBytes(mk)), mk.end());
  return out;
}

// The 4-channel variants libxmp loads as MODs: each reads as libxmp reads
// it, and what the rebuilt MOD does not keep (the tracker name) is a drop.
TEST(ModVariants, TrackedAndPackedFourChannelFiles) {
  const Bytes mk = DemoMod();
  // What libxmp's loader of each variant does that its MOD loader does not,
  // and the report line that says so: Chiptracker plays every unlooped
  // sample's loop in full, Ice Tracker shows no sample names (the rebuilt
  // file keeps them), libxmp's unpacker gives every instrument a fade-out.
  struct Case {
    const char *what;
    Bytes file;
    const char *libxmp_only;  // the one kind of difference libxmp sees
    const char *said;         // in a drop
  };
  const Case cases[] = {
      {"Chiptracker", Chiptracker(mk), " flags: 16 became 0", "(Chiptracker)"},
      {"Ice Tracker", IceTracker(mk), " name: \"\" became ", "(Ice Tracker)"},
      {"AC1D", Ac1d(mk), " fadeout: 4095 became 0", "AC1D Packer"},
  };
  for (const Case &c : cases) {
    ASSERT_NE(LibxmpModule(c.file).module, nullptr) << "libxmp does not load the " << c.what << " fixture";
    const std::string differences = RepackedSongDifferences(c.file);
    size_t start = 0;
    for (size_t end; (end = differences.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_NE(differences.substr(start, end - start).find(c.libxmp_only), std::string::npos)
          << c.what << ": " << differences.substr(start, end - start);
    ReadReport report;
    EXPECT_FALSE(Rebuilt(c.file, &report).empty()) << c.what;
    EXPECT_EQ(std::count_if(report.dropped.begin(), report.dropped.end(),
                            [&](const std::string &d) { return d.find(c.said) != std::string::npos; }),
              1)
        << c.what;
  }
}

// His Master's Noise files are refused, saying what has no place in KWZ;
// a damaged Ice Tracker file, saying where.
TEST(ModVariants, RefusedWithTheReason) {
  Bytes fest = DemoMod();
  std::memcpy(fest.data() + 1080, "FEST", 4);
  ModuleReadResult read = ReadModule(fest.data(), static_cast<uint32_t>(fest.size()));
  EXPECT_EQ(read.song, nullptr);
  EXPECT_EQ(read.error.rfind("a His Master's Noise file (signature FEST)", 0), 0u) << read.error;
  Bytes ice = IceTracker(DemoMod());
  ice[952] = 250;  // a track the file does not hold
  read = ReadModule(ice.data(), static_cast<uint32_t>(ice.size()));
  EXPECT_EQ(read.song, nullptr);
  EXPECT_EQ(read.error.rfind("an Ice Tracker file damaged at offset 952", 0), 0u) << read.error;
}

size_t DropsWith(const ReadReport &report, const char *text) {
  return static_cast<size_t>(std::count_if(report.dropped.begin(), report.dropped.end(),
                                           [&](const std::string &d) { return d.find(text) != std::string::npos; }));
}

// Players guess a MOD's tracker partly from periods outside the Amiga's
// three octaves (108 to 907): a period the rounding to a note moves across
// that border changes the guess.
TEST(ModVariants, PeriodsRoundedAcrossTheAmigaRange) {
  // The demo without its notes outside the range, so that one note decides.
  Bytes mk = DemoMod();
  for (size_t at = kHeader; at < kHeader + Patterns(mk) * kPattern4; at += 4) {
    const uint32_t period = Period(mk.data() + at);
    if (period != 0 && (period < 108 || period > 907)) mk[at] &= 0xF0, mk[at + 1] = 0;
  }
  size_t cell = 0;
  for (size_t at = kHeader; at < kHeader + kPattern4 && cell == 0; at += 4)
    if (Period(mk.data() + at) != 0) cell = at;
  ASSERT_NE(cell, 0u);
  struct Case {
    uint32_t period;
    bool dropped;
  };
  // 907 is a note's own period; 908 rounds to it; 906 rounds to it too but
  // lies inside already.
  for (const Case c : {Case{907, false}, Case{908, true}, Case{906, false}}) {
    Bytes mod = mk;
    mod[cell] = static_cast<uint8_t>((mod[cell] & 0xF0) | c.period >> 8);
    mod[cell + 1] = static_cast<uint8_t>(c.period);
    ReadReport report;
    Rebuilt(mod, &report);
    EXPECT_EQ(DropsWith(report, "period range"), c.dropped ? 1u : 0u) << c.period;
  }
}

// Bytes after the sample data: zeros are padding, anything else may be more
// of the song read another way.
TEST(ModVariants, BytesAfterTheSampleData) {
  Bytes padded = DemoMod(), data = DemoMod();
  padded.insert(padded.end(), 100, 0);
  data.insert(data.end(), 100, 0x11);
  ReadReport report;
  Rebuilt(padded, &report);
  EXPECT_EQ(DropsWith(report, "after the sample data"), 0u);
  Rebuilt(data, &report);
  EXPECT_EQ(DropsWith(report, "100 bytes after the sample data"), 1u);
}

TEST(ModVariants, Flt8PatternsAreTwoHalves) {
  const Bytes cd81 = EightChannels(DemoMod(), "CD81");
  ReadReport report;
  EXPECT_EQ(Rebuilt(Flt8(cd81), &report), cd81);
  EXPECT_FALSE(report.notes.empty());
}

TEST(ModVariants, FifteenSampleFiles) {
  // The demo with 15 sample slots and no signature: the old layout.
  const Bytes mk = DemoMod();
  const uint32_t patterns = Patterns(mk);
  Bytes old(mk.begin(), mk.begin() + 20 + 15 * 30);
  uint32_t data_kept = 0;
  for (int i = 0; i < 15; ++i) data_kept += 2u * (mk[20 + 30 * i + 22] << 8 | mk[20 + 30 * i + 23]);
  old.insert(old.end(), mk.begin() + 950, mk.begin() + 1080);  // length, restart, orders
  old.insert(old.end(), mk.begin() + kHeader, mk.begin() + static_cast<long>(kHeader + patterns * kPattern4 + data_kept));
  ReadReport report;
  const Bytes rebuilt = Rebuilt(old, &report);
  ASSERT_GE(rebuilt.size(), kHeader);
  EXPECT_EQ(std::string(rebuilt.begin() + 1080, rebuilt.begin() + 1084), "N.T.");
  // Slots, orders and patterns as they were; slots 16 to 31 empty.
  EXPECT_TRUE(std::equal(old.begin(), old.begin() + 20 + 15 * 30, rebuilt.begin()));
  EXPECT_TRUE(std::all_of(rebuilt.begin() + 20 + 15 * 30, rebuilt.begin() + 950, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(old.begin() + 600, old.end(), rebuilt.begin() + kHeader));
  EXPECT_FALSE(report.notes.empty());
}

// A folder walk takes a file for a module from its first bytes alone: every
// variant the reader takes must be known from them, or kwzpack -r would pass
// it over as "not a module".
TEST(ModVariants, EveryVariantIsKnownFromItsFirstBytes) {
  const Bytes mk = DemoMod();
  Bytes fest = mk;
  std::memcpy(fest.data() + 1080, "FEST", 4);
  Bytes fifteen(mk.begin(), mk.begin() + 20 + 15 * 30);
  fifteen.insert(fifteen.end(), mk.begin() + 950, mk.end());
  struct Case {
    const char *what;
    Bytes bytes;
  };
  const Case modules[] = {{"M.K.", mk},
                          {"8CHN", EightChannels(mk, "8CHN")},
                          {"Chiptracker", Chiptracker(mk)},
                          {"Ice Tracker", IceTracker(mk)},
                          {"AC1D", Ac1d(mk)},
                          {"15 samples", fifteen},
                          {"FEST (refused by the reader, with its reason)", fest}};
  for (const Case &c : modules) {
    const uint32_t start = std::min<uint32_t>(kModuleStartBytes, static_cast<uint32_t>(c.bytes.size()));
    EXPECT_TRUE(StartsLikeModule(c.bytes.data(), start)) << c.what;
  }
  const Bytes text(2000, 'x');
  EXPECT_FALSE(StartsLikeModule(text.data(), kModuleStartBytes));
  EXPECT_FALSE(StartsLikeModule(mk.data(), 500)) << "too short for any MOD";
}

TEST(ModVariants, NotAModule) {
  const Bytes text(2000, 'x');
  ModuleReadResult read = ReadModModule(text.data(), static_cast<uint32_t>(text.size()));
  EXPECT_EQ(read.song, nullptr);
  EXPECT_NE(read.error.find("not a MOD"), std::string::npos);
}
}  // namespace

}  // namespace unkwz
