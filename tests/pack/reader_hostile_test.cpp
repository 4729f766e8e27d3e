// SPDX-License-Identifier: Zlib
// Damaged modules: every reader, given a real module cut at many lengths or
// with bytes changed, gives an error or a song that packs and decodes; it
// never crashes, reads outside the input (the sanitizer build checks) or
// hangs.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pack/module_pack.h"
#include "pack/readers/module_reader.h"
#include "support/corpus_files.h"
#include "support/decode_helpers.h"

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

// Reads from storage of exactly the input's size; a song must pack and
// decode. Returns whether a song came out.
bool ReadPackDecode(const Bytes &input, ModuleFormat format) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
  std::copy(input.begin(), input.end(), exact.get());
  ModuleReadResult read = ReadModuleAs(format, exact.get(), static_cast<uint32_t>(input.size()));
  if (read.song == nullptr) {
    EXPECT_FALSE(read.error.empty());
    return false;
  }
  ModulePackOptions options;
  options.codec = CodecChoice::kRaw;  // the codecs have their own tests
  const Bytes kwz = PackModuleSong(*read.song, options, read.report);
  FreeSong(read.song);
  EXPECT_EQ(DecodeWithLibrary(kwz).result, 0);
  return true;
}

struct HostileCase {
  const char *module;
  ModuleFormat format;
};

class DamagedModule : public testing::TestWithParam<HostileCase> {
 protected:
  Bytes module_ = ReadCorpusFile(std::string("modules/") + GetParam().module);
};

TEST_P(DamagedModule, CutAtAnyLength) {
  ASSERT_FALSE(module_.empty());
  int songs = 0;
  const size_t step = module_.size() / 400 + 1;
  for (size_t length = 0; length < module_.size(); length += step)
    songs += ReadPackDecode(Bytes(module_.begin(), module_.begin() + static_cast<long>(length)), GetParam().format);
  EXPECT_TRUE(ReadPackDecode(module_, GetParam().format));
  EXPECT_GT(songs, 0);  // cut in the sample data, a module is still a song
}

TEST_P(DamagedModule, AnyByteChanged) {
  std::mt19937 random(77);
  for (int n = 0; n < 400; ++n) {
    Bytes changed = module_;
    const int changes = 1 + n % 4;
    for (int k = 0; k < changes; ++k) {
      // Mostly in the headers, where the counts and offsets are.
      const size_t span = n % 2 ? changed.size() : std::min<size_t>(changed.size(), 1200);
      const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, static_cast<uint8_t>(random())};
      changed[random() % span] = values[random() % 5];
    }
    ReadPackDecode(changed, GetParam().format);
  }
}

std::string CaseName(const testing::TestParamInfo<HostileCase> &info) {
  static const char *const kNames[] = {"IT", "S3M", "MOD", "MTM", "XM"};
  return std::string(kNames[static_cast<int>(info.param.format)]) + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(
    EveryReader, DamagedModule,
    testing::Values(HostileCase{"test-dev_data_default_volume.it", ModuleFormat::kIt},
                    HostileCase{"test-dev_data_storlek_16.it", ModuleFormat::kIt},
                    HostileCase{"test-dev_data_xm_portamento_target.xm", ModuleFormat::kXm},
                    HostileCase{"test-dev_cases_s3m_NoCombinedSlidesOnFirstTick-Fast.s3m", ModuleFormat::kS3m},
                    HostileCase{"test-dev_cases_mod_PortaSmpChange.mod", ModuleFormat::kMod},
                    HostileCase{"test-dev_data_TEMPO2.MTM", ModuleFormat::kMtm}),
    CaseName);

// A damaged file is refused with a message that says where the damage is.
TEST(DamagedModuleMessage, SaysWhere) {
  const Bytes it = ReadCorpusFile("modules/test-dev_cases_it_Bidi-Loops.it");
  const Bytes xm = ReadCorpusFile("modules/test-dev_cases_xm_Pickup.xm");
  ASSERT_GT(it.size(), 0x100u);
  ASSERT_GT(xm.size(), 0x400u);
  auto u16 = [](const Bytes &b, size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
  struct Case {
    const char *what;
    ModuleFormat format;
    Bytes file;
    std::string says;
  };
  std::vector<Case> cases;
  {
    // The first sample's offset pointing past the end of the file.
    Bytes f = it;
    const size_t table = 0xC0 + u16(f, 0x20) + 4 * u16(f, 0x22);
    f[table] = 0xF0, f[table + 1] = 0xFF, f[table + 2] = 0xFF, f[table + 3] = 0x00;
    cases.push_back({"IT sample header", ModuleFormat::kIt, f, "sample 1 is damaged: no whole sample header (IMPS) at offset 16777200"});
  }
  {
    // The first pattern's row count past what any tracker makes.
    Bytes f = xm;
    const size_t pattern = 60 + (f[60] | f[61] << 8);
    f[pattern + 5] = 0xFF, f[pattern + 6] = 0xFF;
    cases.push_back({"XM pattern", ModuleFormat::kXm, f, "pattern 0, at offset " + std::to_string(pattern) + ", is damaged"});
  }
  cases.push_back({"IT header tables", ModuleFormat::kIt, Bytes(it.begin(), it.begin() + 0xC4),
                   "the file ends at 196, inside the header tables"});
  for (const Case &c : cases) {
    ModuleReadResult read = ReadModuleAs(c.format, c.file.data(), static_cast<uint32_t>(c.file.size()));
    EXPECT_EQ(read.song, nullptr) << c.what;
    FreeSong(read.song);
    EXPECT_EQ(read.error.rfind(c.says, 0), 0u) << c.what << ": " << read.error;
  }
}

// Hostile counts that a few bytes can claim: a reader refuses or bounds them.
TEST(HostileModule, HugeClaimsStayBounded) {
  // An S3M sample claiming 2^31 frames of data that is not there.
  Bytes s3m(0x60 + 2 + 2 + 80, 0);
  std::copy_n("SCRM", 4, s3m.begin() + 0x2C);
  s3m[0x1D] = 16;
  s3m[0x20] = 1;   // one order
  s3m[0x22] = 1;   // one sample
  s3m[0x40] = 0;   // channel 1 on
  for (int c = 1; c < 32; ++c) s3m[0x40 + c] = 0xFF;
  s3m[0x60] = 0;                     // the order
  s3m[0x61] = 0x07, s3m[0x62] = 0;   // sample header at 0x70
  const size_t h = 0x70;
  s3m.resize(h + 80, 0);
  s3m[h] = 1;
  s3m[h + 0x13] = 0x80;  // length 0x80000000
  s3m[h + 0x1F] = 0x04;  // 16-bit
  std::copy_n("SCRS", 4, s3m.begin() + static_cast<long>(h) + 0x4C);
  ModuleReadResult read = ReadModuleAs(ModuleFormat::kS3m, s3m.data(), static_cast<uint32_t>(s3m.size()));
  ASSERT_NE(read.song, nullptr) << read.error;
  EXPECT_LT(read.song->samples[0].length, 1000u);
  EXPECT_FALSE(read.report.dropped.empty());
  FreeSong(read.song);
}
}  // namespace

}  // namespace unkwz
