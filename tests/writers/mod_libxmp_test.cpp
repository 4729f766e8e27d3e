// SPDX-License-Identifier: Zlib
// A module player library loads what the MOD writer wrote, so the header,
// cells and sample data are checked against a reader that is not ours.
#include <gtest/gtest.h>
#include <xmp.h>

#include <memory>
#include <vector>

#include "container/song.h"
#include "pack/song_builder.h"
#include "pack/track_encode.h"
#include "writers/writer_fixture.h"
#include "writers/writers.h"

namespace unkwz {
namespace {
class ModLoadedByLibxmp : public testing::Test {
 protected:
  void TearDown() override { FreeSong(song_); }
  Song &Make(uint32_t channels, uint32_t samples, uint32_t patterns, uint32_t tracks) {
    SongHeader header{};
    header.flags = SONG_FLAG_MOD;
    header.num_channels = static_cast<uint8_t>(channels);
    header.num_samples = static_cast<uint16_t>(samples);
    header.num_patterns = static_cast<uint16_t>(patterns);
    header.num_tracks = static_cast<uint16_t>(tracks);
    header.num_orders = 1;
    song_ = MakeSong(header);
    return *song_;
  }
  std::unique_ptr<XmpLoaded> Load() { return std::make_unique<XmpLoaded>(RunWriter(WriteModModule, *song_)); }
  Song *song_ = nullptr;
};

TEST_F(ModLoadedByLibxmp, SamplesKeepWhatTheHeaderDescribes) {
  Song &song = Make(4, 33, 1, 1);
  SetTrack(song, 0, EncodeTrack({}));
  for (uint32_t i = 0; i < 33; ++i) SetSampleChannels(song.samples[i], std::vector<int16_t>(4, 0x0100));
  // A wide stereo sample: channel 0's high bytes only.
  SetSampleChannels(song.samples[0], {0x1234, 0x7FFF, -1, -0x8000, 0, 0}, std::vector<int16_t>(6, 0x4000));
  song.samples[0].flags = SMP_FLAG_16BIT | SMP_FLAG_STEREO;
  // A loop whose end was clamped below its start.
  song.samples[1].loop_start = 3;
  song.samples[1].loop_end = 2;
  // A real loop, frames 20..60 of 100.
  SetSampleChannels(song.samples[2], std::vector<int16_t>(100, 0x0200));
  song.samples[2].loop_start = 20;
  song.samples[2].loop_end = 60;
  song.samples[2].flags = SMP_FLAG_LOOP;
  const std::unique_ptr<XmpLoaded> loaded = Load();
  ASSERT_EQ(loaded->result, 0);
  const xmp_module &mod = *loaded->info.mod;
  EXPECT_EQ(mod.chn, 4);
  EXPECT_EQ(mod.smp, 31);
  ASSERT_EQ(mod.xxs[0].len, 6);
  EXPECT_EQ(mod.xxs[0].flg & XMP_SAMPLE_16BIT, 0);
  const int8_t expected[6] = {0x12, 0x7F, -1, -128, 0, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(static_cast<int8_t>(mod.xxs[0].data[k]), expected[k]) << k;
  EXPECT_EQ(mod.xxs[1].flg & XMP_SAMPLE_LOOP, 0);
  EXPECT_EQ(mod.xxs[1].len, 4);
  EXPECT_NE(mod.xxs[2].flg & XMP_SAMPLE_LOOP, 0);
  EXPECT_EQ(mod.xxs[2].lps, 20);
  EXPECT_EQ(mod.xxs[2].lpe, 60);
  // The data of the last slot is where the header says it is.
  EXPECT_EQ(mod.xxs[30].len, 4);
  EXPECT_EQ(static_cast<int8_t>(mod.xxs[30].data[3]), 1);
}

TEST_F(ModLoadedByLibxmp, CellsCarryNotesInstrumentsAndEffects) {
  Song &song = Make(4, 31, 1, 2);
  SetTrack(song, 0,
           EncodeTrack({{{1, 36}, {2, 0}, {15, 0x20}},
                        {{1, 48}, {2, 0x11}, {3, 0x37}},
                        {{1, 60}, {19, 0x80}},
                        {{1, 47}, {2, 30}}}));
  SetTrack(song, 1, EncodeTrack({}));
  for (uint32_t c = 1; c < 4; ++c) song.pattern_tracks[c] = 1;
  const std::unique_ptr<XmpLoaded> loaded = Load();
  ASSERT_EQ(loaded->result, 0);
  const xmp_module &mod = *loaded->info.mod;
  const xmp_track &track = *mod.xxt[mod.xxp[0]->index[0]];
  const xmp_event *e = track.event;
  ASSERT_NE(e[0].note, 0);
  // An octave is twelve notes whatever the origin of the numbering.
  EXPECT_EQ(e[1].note - e[0].note, 12);
  EXPECT_EQ(e[2].note - e[0].note, 24);
  EXPECT_EQ(e[3].note - e[0].note, 11);
  EXPECT_EQ(e[0].ins, 1);
  EXPECT_EQ(e[1].ins, 0x12);
  EXPECT_EQ(e[3].ins, 31);
  EXPECT_EQ(e[0].fxt, 0x0C);
  EXPECT_EQ(e[0].fxp, 0x20);
  EXPECT_EQ(e[1].fxt, 0x00);
  EXPECT_EQ(e[1].fxp, 0x37);
  EXPECT_EQ(e[2].ins, 0);  // the dropped effect left the instrument alone
  EXPECT_EQ(e[2].fxp, 0);
}
}  // namespace

}  // namespace unkwz
