// SPDX-License-Identifier: Zlib
// The public interface: identity checks, result codes, the caller's
// variables, the decode flags, and decodes from several threads at once.
#include "support/song_ptr.h"
#include "unkwz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <thread>
#include <vector>

#include "pack/demo_song.h"
#include "pack/kwz_file.h"
#include "pack/packer.h"
#include "pack/song_builder.h"
#include "support/decode_helpers.h"

namespace unkwz {
namespace {
std::vector<uint8_t> DemoFile(ModuleFormat format, uint32_t extra_flags = 0) {
  SongPtr song(MakeDemoSong(format));
  song->header.flags |= extra_flags;
  PackOptions options = DemoPackOptions(format);
  return PackSong(*song, options);
}

TEST(GetVersion, ReportsTheLibraryVersion) { EXPECT_EQ(UNKWZ_GetVersion(), 0x02040004u); }

TEST(Decode, RefusesForeignFilesWithTwo) {
  const std::vector<uint8_t> good = DemoFile(ModuleFormat::kMod);
  ASSERT_GE(good.size(), 12u);
  std::vector<uint8_t> version6 = good;
  version6[3] = 6;
  EXPECT_EQ(DecodeWithLibrary(version6).result, 2);
  for (int byte = 0; byte < 3; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> changed = good;
      changed[byte] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_EQ(DecodeWithLibrary(changed).result, 2) << byte << ":" << bit;
    }
  }
  EXPECT_EQ(DecodeWithLibrary({'K', 'W', 'Z'}).result, 2);  // too short for the version byte
  EXPECT_EQ(DecodeWithLibrary({}).result, 2);
}

TEST(Decode, NullArgumentsAreRefused) {
  uint32_t length = 4;
  void *data = nullptr;
  EXPECT_EQ(UNKWZ_Decode(&data, &length, 0), 2);
  EXPECT_EQ(UNKWZ_Decode(nullptr, &length, 0), 2);
  uint8_t bytes[4] = {'K', 'W', 'Z', 5};
  data = bytes;
  EXPECT_EQ(UNKWZ_Decode(&data, nullptr, 0), 2);
}

TEST(Decode, EveryKnownVersionPassesTheIdentityCheck) {
  // Version bytes 0 to 5 pass; the damaged song data then gives 3, not 2.
  for (uint8_t version = 0; version <= 5; ++version) {
    const std::vector<uint8_t> file = {'K', 'W', 'Z', version, 0x00, 0x10, 0x00, 0x00, 1, 2, 3, 4};
    EXPECT_EQ(DecodeWithLibrary(file).result, 3) << int(version);
  }
}

TEST(Decode, DamagedOrCutFilesGiveThreeAndLeaveTheCallerAlone) {
  const std::vector<uint8_t> good = DemoFile(ModuleFormat::kXm);
  ASSERT_EQ(DecodeWithLibrary(good).result, 0);
  ASSERT_GE(good.size(), 40u);
  // The container header cut short, then the packed song data cut short.
  for (size_t size : {size_t{5}, size_t{11}, size_t{40}}) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    EXPECT_EQ(DecodeWithLibrary(cut).result, 3) << size;
  }
  std::vector<uint8_t> wrong_packed_size = good;
  wrong_packed_size[8] ^= 1;  // version 5 stores the packed size
  EXPECT_EQ(DecodeWithLibrary(wrong_packed_size).result, 3);
}

TEST(Decode, SkippingSamplesKeepsEveryOffsetAndZeroesTheData) {
  for (ModuleFormat format : {ModuleFormat::kMod, ModuleFormat::kXm, ModuleFormat::kIt, ModuleFormat::kS3m, ModuleFormat::kMtm}) {
    const std::vector<uint8_t> file = DemoFile(format);
    const DecodeOutcome full = DecodeWithLibrary(file);
    const DecodeOutcome skipped = DecodeWithLibrary(file, UNKWZ_SKIP_SAMPLES);
    ASSERT_EQ(full.result, 0);
    ASSERT_EQ(skipped.result, 0);
    ASSERT_EQ(full.module.size(), skipped.module.size()) << int(format);
    // Wherever the two differ, the skipped one holds zero: only sample data changed.
    size_t differing = 0;
    for (size_t i = 0; i < full.module.size(); ++i) {
      if (full.module[i] != skipped.module[i]) {
        ++differing;
        ASSERT_EQ(skipped.module[i], 0) << "format " << int(format) << " offset " << i;
      }
    }
    EXPECT_GT(differing, 1000u) << int(format);
  }
}

// Bits 0 (skip samples) and 1 (decode MPEG) have a meaning; no other does.
TEST(Decode, UnknownFlagBitsAreIgnored) {
  const std::vector<uint8_t> file = DemoFile(ModuleFormat::kIt);
  const uint32_t unknown = ~(UNKWZ_SKIP_SAMPLES | UNKWZ_DECODE_MPEG);
  EXPECT_EQ(DecodeWithLibrary(file, unknown).module, DecodeWithLibrary(file, 0).module);
  EXPECT_EQ(DecodeWithLibrary(file, unknown | UNKWZ_SKIP_SAMPLES).module, DecodeWithLibrary(file, UNKWZ_SKIP_SAMPLES).module);
  EXPECT_EQ(DecodeWithLibrary(file, unknown | UNKWZ_DECODE_MPEG).module, DecodeWithLibrary(file, UNKWZ_DECODE_MPEG).module);
}

TEST(Decode, TheFirstFormatFlagChoosesTheWriter) {
  const auto starts_with = [](const std::vector<uint8_t> &bytes, size_t offset, const char *text) {
    return bytes.size() >= offset + std::strlen(text) && std::memcmp(bytes.data() + offset, text, std::strlen(text)) == 0;
  };
  const DecodeOutcome it_and_s3m = DecodeWithLibrary(DemoFile(ModuleFormat::kIt, SONG_FLAG_S3M));
  EXPECT_TRUE(starts_with(it_and_s3m.module, 0, "IMPM"));
  const DecodeOutcome mod_and_mtm = DecodeWithLibrary(DemoFile(ModuleFormat::kMod, SONG_FLAG_MTM));
  EXPECT_TRUE(starts_with(mod_and_mtm.module, 1080, "M.K."));
  const DecodeOutcome none = DecodeWithLibrary(DemoFile(ModuleFormat::kXm));
  EXPECT_TRUE(starts_with(none.module, 0, "Extended Module: "));
  const DecodeOutcome s3m = DecodeWithLibrary(DemoFile(ModuleFormat::kS3m));
  EXPECT_TRUE(starts_with(s3m.module, 0x2C, "SCRM"));
  const DecodeOutcome mtm = DecodeWithLibrary(DemoFile(ModuleFormat::kMtm));
  EXPECT_TRUE(starts_with(mtm.module, 0, "MTM"));
}

TEST(Decode, ThreadsDecodingAtOnceGetTheBytesOfSerialDecodes) {
  const ModuleFormat formats[] = {ModuleFormat::kIt, ModuleFormat::kS3m, ModuleFormat::kMod, ModuleFormat::kMtm, ModuleFormat::kXm};
  std::vector<std::vector<uint8_t>> files, expected;
  for (ModuleFormat format : formats) {
    files.push_back(DemoFile(format));
    expected.push_back(DecodeWithLibrary(files.back()).module);
    ASSERT_FALSE(expected.back().empty());
  }
  constexpr int kThreads = 8, kRounds = 6;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const size_t which = static_cast<size_t>(t + round) % files.size();
        std::vector<uint8_t> input = files[which];
        void *data = input.data();
        uint32_t length = static_cast<uint32_t>(input.size());
        if (UNKWZ_Decode(&data, &length, 0) != 0) {
          ++mismatches[t];
          continue;
        }
        const uint8_t *bytes = static_cast<const uint8_t *>(data);
        if (std::vector<uint8_t>(bytes, bytes + length) != expected[which]) ++mismatches[t];
        UNKWZ_Free(data);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The module goes back to the heap it came from: the bytes in use return to
// what they were before the decode (a Free that kept the module would leave
// all of it in use), and none is accepted. The sanitizer builds report a
// block freed to another heap or never freed; their heap is not glibc's, so
// the count below is for the plain build.
#if defined(__GLIBC__)
size_t HeapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // small blocks and mapped large ones
}
#endif

TEST(Free, ReturnsTheModuleToTheHeapAndAcceptsNone) {
  std::vector<uint8_t> input = DemoFile(ModuleFormat::kIt);
  // A first decode leaves what is set up once per process (the C library's
  // own buffers among them) in use; the count starts after it.
  DecodeOutcome warm_up = DecodeWithLibrary(input);
  ASSERT_EQ(warm_up.result, UNKWZ_RESULT_OK);
  void *data = input.data();
  uint32_t length = static_cast<uint32_t>(input.size());
#if defined(__GLIBC__)
  const size_t before = HeapBytesInUse();
#endif
  ASSERT_EQ(UNKWZ_Decode(&data, &length, 0), UNKWZ_RESULT_OK);
  ASSERT_GT(length, 10000u);
#if defined(__GLIBC__)
  const size_t holding = HeapBytesInUse();
#endif
  UNKWZ_Free(data);
  UNKWZ_Free(nullptr);
#if defined(__GLIBC__)
  const size_t after = HeapBytesInUse();
  if (holding == 0) GTEST_SKIP() << "the heap in use is not glibc's";
  EXPECT_GE(holding, before + length);
  EXPECT_LT(after, before + length / 2);
#endif
}
}  // namespace

}  // namespace unkwz
