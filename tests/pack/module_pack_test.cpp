// SPDX-License-Identifier: Zlib
// Packing a read song: what container version 4 asks of IT songs with
// linear slides, and the sharing of equal sample data.
#include "pack/module_pack.h"

#include <gtest/gtest.h>

#include "pack/demo_song.h"
#include "pack/song_builder.h"
#include "support/decode_helpers.h"
#include "support/song_ptr.h"

namespace unkwz {
namespace {
// Versions 0 to 4 store such rates in 1/128 semitones from 8363 Hz less
// 1408; the format's own examples: -1408 is 8363 Hz, -1407 8366 Hz, 0
// 15787 Hz, 128 16726 Hz.
TEST(StoredLinearFrequency, TheFormatsExamples) {
  const struct {
    uint32_t hz;
    int32_t stored;
  } cases[] = {{8363, -1408}, {8366, -1407}, {15787, 0}, {16726, 128}};
  for (const auto &c : cases) {
    bool exact = false;
    EXPECT_EQ(static_cast<int32_t>(StoredLinearFrequency(c.hz, &exact)), c.stored) << c.hz;
    EXPECT_TRUE(exact) << c.hz;
  }
  // Between two steps of the scale a rate cannot be held: the nearest is.
  bool exact = true;
  const int32_t near = static_cast<int32_t>(StoredLinearFrequency(8364, &exact));
  EXPECT_FALSE(exact);
  EXPECT_TRUE(near == -1408 || near == -1407);
}

TEST(PackModuleSong, Version4ReportsRatesItCannotHold) {
  SongPtr song(MakeDemoSong(ModuleFormat::kIt));
  song->header.flags |= SONG_FLAG_LINEAR_SLIDES;
  song->samples[0].frequency = 8364;
  ReadReport report;
  ModulePackOptions options;
  options.version = 4;
  const DecodeOutcome decoded = DecodeWithLibrary(PackModuleSong(*song, options, report));
  ASSERT_EQ(decoded.result, 0);
  ASSERT_FALSE(report.dropped.empty());
  EXPECT_NE(report.dropped.back().find("sample rates"), std::string::npos);
}

TEST(PackModuleSong, EqualSamplesAreStoredOnce) {
  SongPtr song(MakeDemoSong(ModuleFormat::kXm));
  ASSERT_GE(song->header.num_samples, 2);
  SongPtr twin(CopySong(*song));
  // The last sample becomes a copy of the first.
  SampleRecord &first = twin->samples[0], &last = twin->samples[twin->header.num_samples - 1];
  std::vector<int16_t> ch0(first.length), ch1(first.channel_buffers[1] != nullptr ? first.length : 0);
  for (uint32_t k = 0; k < ch0.size(); ++k) ch0[k] = ChannelValue(first, 0, k);
  for (uint32_t k = 0; k < ch1.size(); ++k) ch1[k] = ChannelValue(first, 1, k);
  SetSampleChannels(last, ch0, ch1);
  last.flags = static_cast<uint16_t>((last.flags & ~(SMP_FLAG_16BIT | SMP_FLAG_STEREO)) |
                                     (first.flags & (SMP_FLAG_16BIT | SMP_FLAG_STEREO)));
  SongPtr reference(CopySong(*twin));
  ReadReport report;
  ModulePackOptions raw;
  raw.codec = CodecChoice::kRaw;
  const std::vector<uint8_t> kwz = PackModuleSong(*twin, raw, report);
  EXPECT_LT(twin->samples[twin->header.num_samples - 1].compressed_size, 0);
  // The file decodes to the module of the song packed without sharing.
  PackOptions plain;
  EXPECT_EQ(DecodeWithLibrary(kwz).module, DecodeWithLibrary(PackSong(*reference, plain)).module);
}
}  // namespace

}  // namespace unkwz
