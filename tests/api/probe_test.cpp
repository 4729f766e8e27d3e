// SPDX-License-Identifier: Zlib
// UNKWZ_Probe, the first-bytes test that hosts run before they try a decode:
// it claims every KWZ file, no module or sample file of another format, and
// nothing whose container header UNKWZ_Decode would refuse.
#include "unkwz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "api/probe_corpus_heads.h"
#include "pack/demo_song.h"
#include "pack/packer.h"
#include "pack/vorbis_encode.h"
#include "support/decode_helpers.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

// The probe on a heap block of exactly `bytes.size()` bytes, so that a read
// past the end is caught by AddressSanitizer.
int ProbeExact(const Bytes &bytes) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return UNKWZ_Probe(copy.get(), bytes.size());
}

// Every prefix of `bytes` up to 64 bytes, and the whole.
void ExpectNoPrefixClaimed(const Bytes &bytes, const std::string &what) {
  for (size_t n = 0; n <= bytes.size() && n <= 64; ++n) {
    EXPECT_EQ(ProbeExact(Bytes(bytes.begin(), bytes.begin() + n)), 0) << what << ", first " << n << " bytes";
  }
  EXPECT_EQ(ProbeExact(bytes), 0) << what;
}

Bytes Text(const char *text, size_t size) { return Bytes(text, text + size); }

Bytes Padded(Bytes bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

constexpr ModuleFormat kFormats[] = {ModuleFormat::kIt, ModuleFormat::kXm, ModuleFormat::kS3m, ModuleFormat::kMod,
                                     ModuleFormat::kMtm};

Bytes PackedDemo(ModuleFormat format, uint8_t version = 5) {
  SongPtr song(MakeDemoSong(format));
  PackOptions options = DemoPackOptions(format);
  options.version = version;
  return PackSong(*song, options);
}

Bytes OggVorbisStream() {
  std::vector<int16_t> values(4096);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int16_t>((i * 97) % 20000 - 10000);
  return EncodeVorbis(values.data(), static_cast<uint32_t>(values.size()), 1, 22050, 0.4f, 7);
}

// A version 5 header: magic, version, U and P, with `extra` packed bytes.
Bytes Header(uint8_t version, uint32_t unpacked, uint32_t packed, size_t extra) {
  Bytes b = {'K', 'W', 'Z', version};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(unpacked >> (8 * i)));
  if (version == 5) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(packed >> (8 * i)));
  }
  b.resize(b.size() + extra, 0x41);
  return b;
}

TEST(Probe, ClaimsWhatThePackerWritesInEveryVersion) {
  for (ModuleFormat format : kFormats) {
    for (uint8_t version : {uint8_t{4}, uint8_t{5}}) {
      const Bytes file = PackedDemo(format, version);
      EXPECT_NE(ProbeExact(file), 0) << static_cast<int>(format) << " v" << int(version);
    }
  }
}

TEST(Probe, RefusesEveryModuleTheWritersMake) {
  for (ModuleFormat format : kFormats) {
    const DecodeOutcome decoded = DecodeWithLibrary(PackedDemo(format));
    ASSERT_EQ(decoded.result, 0);
    ExpectNoPrefixClaimed(decoded.module, "module of format " + std::to_string(static_cast<int>(format)));
  }
  // An XM song whose samples are Ogg Vorbis streams.
  const DecodeOutcome xm = DecodeWithLibrary(PackedDemo(ModuleFormat::kXm));
  Bytes xm_with_ogg = xm.module;
  const Bytes ogg = OggVorbisStream();
  xm_with_ogg.insert(xm_with_ogg.end(), ogg.begin(), ogg.end());
  ExpectNoPrefixClaimed(xm_with_ogg, "XM with Ogg samples");
}

TEST(Probe, RefusesOtherFormatsFirstBytes) {
  ExpectNoPrefixClaimed(OggVorbisStream(), "Ogg Vorbis stream");
  const struct {
    const char *name;
    Bytes head;
  } kForeign[] = {
      {"Ogg page", Text("OggS\0\x02\0\0\0\0\0\0\0\0\x07\0\0\0", 18)},
      {"RIFF WAVE", Text("RIFF\x24\x08\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24)},
      {"FLAC", Text("fLaC\0\0\0\x22\x10\0\x10\0", 12)},
      {"gzip", Text("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10)},
      {"zip", Text("PK\x03\x04\x14\0\0\0\x08\0", 10)},
      {"bzip2", Text("BZh91AY&SY", 10)},
      {"xz", Text("\xfd" "7zXZ\0\0\x04", 8)},
      {"7z", Text("7z\xbc\xaf\x27\x1c\0\x04", 8)},
      {"MP3 with a tag", Text("ID3\x04\0\0\0\0\0\x0f", 10)},
      {"MPEG frame", Text("\xff\xfb\x90\x64\0\0\0\0\0\0\0\0", 12)},
      {"AIFF", Text("FORM\0\0\x10\0AIFFCOMM", 16)},
      {"PNG", Text("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12)},
      {"Unreal package", Text("\xc1\x83\x2a\x9e\x44\0\0\0", 8)},
      {"IT", Text("IMPMsong name here", 18)},
      {"XM", Text("Extended Module: song", 21)},
      {"MTM", Text("MTM\x10song name", 13)},
      {"MOD song name", Text("KWZ song title\0\0\0\0\0\0", 20)},  // a name that starts with the magic
      {"lower case magic", Text("kwz\x05\x10\0\0\0\x04\0\0\0\x41", 13)},
      {"magic with a wrong byte", Text("KWY\x05\x10\0\0\0\x04\0\0\0\x41", 13)},
      {"text", Text("KW: a plain text file", 21)},
      {"zeros", Bytes(64, 0)},
      {"all bits set", Bytes(64, 0xff)},
  };
  for (const auto &foreign : kForeign) ExpectNoPrefixClaimed(Padded(foreign.head, 2048), foreign.name);
}

TEST(Probe, RefusesEveryCorpusModuleAndClaimsEveryCorpusKwzFile) {
  // Real modules and another encoder's KWZ files, as the probe sees them:
  // the first 12 bytes of a buffer of the file's size.
  for (const CorpusHead &file : kModuleHeads) {
    Bytes bytes(file.size, 0);
    std::memcpy(bytes.data(), file.head, file.size < 12 ? file.size : 12);
    EXPECT_EQ(ProbeExact(bytes), 0) << file.name;
  }
  for (const CorpusHead &file : kKwzHeads) {
    Bytes bytes(file.size, 0);
    std::memcpy(bytes.data(), file.head, 12);
    EXPECT_NE(ProbeExact(bytes), 0) << file.name;
  }
}

// The copy of that corpus kept in the repository, whole files this time.
std::vector<std::filesystem::path> CorpusFiles(const char *folder) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path root = std::filesystem::path(UNKWZ_SOURCE_DIR) / "tests/data/corpus" / folder;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

Bytes ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Probe, RefusesTheRepositorysModulesAndClaimsItsKwzFiles) {
  const auto modules = CorpusFiles("modules");
  const auto kwz = CorpusFiles("kwz");
  ASSERT_FALSE(modules.empty());
  ASSERT_FALSE(kwz.empty());
  for (const auto &path : modules) EXPECT_EQ(ProbeExact(ReadFile(path)), 0) << path;
  for (const auto &path : kwz) EXPECT_NE(ProbeExact(ReadFile(path)), 0) << path;
}

TEST(Probe, ContainerHeaderBoundaries) {
  const struct {
    const char *name;
    Bytes bytes;
    bool claimed;
  } kCases[] = {
      {"version 5, one packed byte", Header(5, 16, 1, 1), true},
      {"version 4, one packed byte", Header(4, 16, 0, 1), true},
      {"version 0", Header(0, 16, 0, 1), true},
      {"version 5 header cut after the packed size", Header(5, 16, 1, 0), false},
      {"version 4 header with no packed data", Header(4, 16, 0, 0), false},
      {"version 6", Header(6, 16, 0, 8), false},
      {"version 255", Header(255, 16, 0, 8), false},
      {"U = 0", Header(5, 0, 1, 1), false},
      {"U = 0, version 4", Header(4, 0, 0, 1), false},
      {"U = 1", Header(5, 1, 1, 1), true},
      {"U = 2^31 - 1", Header(5, 0x7FFFFFFFu, 1, 1), true},
      {"U = 2^31", Header(5, 0x80000000u, 1, 1), false},
      {"U = 2^32 - 1", Header(4, 0xFFFFFFFFu, 0, 1), false},
      {"packed size 0", Header(5, 16, 0, 4), false},
      {"packed size fills the buffer", Header(5, 16, 100, 100), true},
      {"packed size one past the buffer", Header(5, 16, 101, 100), false},
      {"packed size far past the buffer", Header(5, 16, 0xFFFFFFFFu, 100), false},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(ProbeExact(c.bytes) != 0, c.claimed) << c.name;
    // Every cut of the header is refused.
    const size_t header = c.bytes.size() > 3 && c.bytes[3] == 5 ? 12 : 8;
    for (size_t n = 0; n <= header && n < c.bytes.size(); ++n) {
      EXPECT_EQ(ProbeExact(Bytes(c.bytes.begin(), c.bytes.begin() + n)), 0) << c.name << ", cut to " << n;
    }
  }
  EXPECT_EQ(UNKWZ_Probe(nullptr, 100), 0);
}

TEST(Probe, WhatItRefusesTheDecoderRefusesToo) {
  // Real files damaged in their header: a refusal by the probe must never
  // hide a file that would decode. (U = 0 is the one exception the header
  // documents: an empty song, which no packer writes.)
  for (ModuleFormat format : kFormats) {
    for (uint8_t version : {uint8_t{4}, uint8_t{5}}) {
      const Bytes good = PackedDemo(format, version);
      const size_t header = version == 5 ? 12 : 8;
      for (size_t byte = 3; byte < header; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
          Bytes changed = good;
          changed[byte] ^= static_cast<uint8_t>(1 << bit);
          const bool empty_song = changed[4] == 0 && changed[5] == 0 && changed[6] == 0 && changed[7] == 0;
          if (ProbeExact(changed) == 0 && !empty_song) {
            EXPECT_NE(DecodeWithLibrary(changed, UNKWZ_SKIP_SAMPLES).result, 0)
                << "format " << static_cast<int>(format) << " v" << int(version) << ", byte " << byte << " bit " << bit;
          }
        }
      }
      for (size_t n = 0; n <= header; ++n) {
        const Bytes cut(good.begin(), good.begin() + n);
        EXPECT_EQ(ProbeExact(cut), 0);
        EXPECT_NE(DecodeWithLibrary(cut, UNKWZ_SKIP_SAMPLES).result, 0) << "cut to " << n;
      }
    }
  }
}
}  // namespace
}  // namespace unkwz
