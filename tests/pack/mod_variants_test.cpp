// SPDX-License-Identifier: Zlib
// The MOD variants that the writer does not make: other signatures, the
// FLT8 pattern layout and 15-sample files. Each reads into the song of the
// file the writer makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pack/demo_song.h"
#include "pack/module_pack.h"
#include "pack/packer.h"
#include "pack/readers/module_reader.h"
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
    EXPECT_FALSE(report.notes.empty()) << signature;  // the signature is not written back
  }
  const Bytes cd81 = EightChannels(mk, "CD81");
  EXPECT_EQ(Rebuilt(cd81), cd81);
  for (const char *signature : {"8CHN", "OKTA", "OCTA", "FA08", "08CH"}) {
    Bytes other = cd81;
    std::memcpy(other.data() + 1080, signature, 4);
    EXPECT_EQ(Rebuilt(other), cd81) << signature;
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

TEST(ModVariants, NotAModule) {
  const Bytes text(2000, 'x');
  ModuleReadResult read = ReadModModule(text.data(), static_cast<uint32_t>(text.size()));
  EXPECT_EQ(read.song, nullptr);
  EXPECT_NE(read.error.find("not a MOD"), std::string::npos);
}
}  // namespace

}  // namespace unkwz
