// SPDX-License-Identifier: Zlib
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "container/song.h"
#include "pack/song_builder.h"
#include "pack/track_encode.h"
#include "writers/writer_fixture.h"
#include "writers/writers.h"

namespace unkwz {
namespace {
// Checks the MOD writer byte by byte: each test builds a song in memory, runs it through
// WriteModModule and compares the resulting file with offsets and values worked out by hand. A
// fixture owns the song and the last file written, and its readers turn slot, row and channel
// numbers into file offsets. A song has to be made before it is written, and written before it is
// read back. Making another song frees the previous one, so references to the old song must not be
// kept. Changing the song or the skip setting shows up only after another write.
constexpr uint32_t kHeader = 1084;
constexpr uint32_t kPatternBytes4 = 64 * 4 * 4;  // one 4-channel pattern
// A MOD player reads one pattern more than the highest order entry names,
// so a song without patterns or orders still gets one, empty.
constexpr uint32_t kOneEmptyPattern4 = kPatternBytes4;

// The slots follow the 20-byte title. Slot 31 would start at 20 + 930 = 950, which is the order
// count byte; the restart byte at 951, 128 order bytes from 952 and the signature at 1080 complete
// the 1084-byte header.
uint32_t SlotOffset(uint32_t i) { return 20 + 30 * i; }

class ModWriter : public testing::Test {
 protected:
  void TearDown() override { FreeSong(song_); }
  Song &Make(uint32_t channels, uint32_t samples, uint32_t patterns = 0, uint32_t tracks = 0,
             uint32_t orders = 0) {
    SongHeader header{};
    header.flags = SONG_FLAG_MOD;
    header.num_channels = static_cast<uint8_t>(channels);
    header.num_samples = static_cast<uint16_t>(samples);
    header.num_patterns = static_cast<uint16_t>(patterns);
    header.num_tracks = static_cast<uint16_t>(tracks);
    header.num_orders = static_cast<uint16_t>(orders);
    // A test may call Make again, so the old song goes first. On the first call song_ is still
    // null, which FreeSong has to accept.
    FreeSong(song_);
    song_ = MakeSong(header);
    return *song_;
  }
  void Write() { file_ = RunWriter(WriteModModule, *song_, skip_samples_); }
  // A short file gives a recorded failure and a 0 instead of a read past the end. It uses EXPECT
  // because gtest's ASSERT macros work only in functions returning void.
  uint8_t At(uint32_t offset) const {
    EXPECT_LT(offset, file_.size());
    return offset < file_.size() ? file_[offset] : 0;
  }
  std::vector<uint8_t> Bytes(uint32_t offset, uint32_t n) const { return file_.Bytes(offset, n); }
  std::string Text(uint32_t offset, uint32_t n) const { return file_.Text(offset, n); }
  // The 8 bytes of sample slot i from the length field on.
  std::vector<uint8_t> SlotFields(uint32_t i) const { return Bytes(SlotOffset(i) + 22, 8); }
  // One pattern of 4 channels; channel 0 plays track 0, the others the empty track 1.
  Song &OnePatternWithTrack(const std::vector<TrackRow> &rows) {
    // One pattern, two tracks, one order and no samples, so the file ends with the pattern cells.
    Song &song = Make(4, 0, 1, 2, 1);
    SetTrack(song, 0, EncodeTrack(rows));
    SetTrack(song, 1, EncodeTrack({}));
    for (uint32_t c = 1; c < 4; ++c) song.pattern_tracks[c] = 1;
    return song;
  }
  // Reads the first pattern only and assumes 4 channels. Cells run across the channels before
  // going down a row: row 1, channel 0 is at 1084 + 16 = 1100.
  std::vector<uint8_t> Cell(uint32_t row, uint32_t channel) const {
    return Bytes(kHeader + (row * 4 + channel) * 4, 4);
  }

  Song *song_ = nullptr;
  // Stays set for later writes in the same test.
  bool skip_samples_ = false;
  ModuleFile file_;
};

struct SignatureCase {
  uint32_t channels;
  uint32_t samples;
  const char *signature;
};
void PrintTo(const SignatureCase &c, std::ostream *os) { *os << c.channels << " channels, " << c.samples << " samples"; }

// ModWriter is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ModSignature : public ModWriter, public testing::WithParamInterface<SignatureCase> {};

TEST_P(ModSignature, NamesTheLayout) {
  const SignatureCase c = GetParam();
  Make(c.channels, c.samples);
  Write();
  // No patterns or orders are given, so one empty pattern follows the header. 99, 100 and 255
  // channels all give 1084 + 25344 = 26428 bytes.
  ASSERT_EQ(file_.size(), kHeader + 64u * 4 * std::min(c.channels, 99u));
  EXPECT_EQ(Text(1080, 4), std::string(c.signature, 4));
}

// With 31 samples the channel count picks the signature, and counts above 99 share 99CH. With 15
// samples it is N.T. for both 4 and 8 channels.
INSTANTIATE_TEST_SUITE_P(Signatures, ModSignature,
                         testing::Values(SignatureCase{4, 31, "M.K."}, SignatureCase{8, 31, "CD81"},
                                         SignatureCase{6, 31, "CD61"}, SignatureCase{2, 31, "2CHN"},
                                         SignatureCase{9, 31, "9CHN"}, SignatureCase{16, 31, "16CH"},
                                         SignatureCase{4, 15, "N.T."}, SignatureCase{8, 15, "N.T."},
                                         SignatureCase{99, 31, "99CH"}, SignatureCase{100, 31, "99CH"},
                                         SignatureCase{255, 31, "99CH"}));

TEST_F(ModWriter, TooManyChannelsWriteNinetyNineChannelsOfCells) {
  Make(120, 1, 1, 0, 1);
  Write();
  EXPECT_EQ(Text(1080, 4), "99CH");
  EXPECT_EQ(file_.size(), kHeader + 64u * 99 * 4);
}

TEST_F(ModWriter, HeaderNameOrdersAndRestart) {
  Song &song = Make(4, 31, 0, 0, 3);
  song.name = CopyText("A song name longer than twenty");
  song.order_list[0] = 2;
  song.order_list[1] = 0;
  song.order_list[2] = 1;
  Write();
  EXPECT_EQ(Text(0, 20), "A song name longer t");
  EXPECT_EQ(At(950), 3);
  EXPECT_EQ(At(951), 0x7F);  // restart 0
  EXPECT_EQ(Bytes(952, 4), (std::vector<uint8_t>{2, 0, 1, 0}));

  // The restart is written as given, although the list has just three entries; only 0 is replaced
  // by 0x7F.
  song.header.restart_position = 5;
  Write();
  EXPECT_EQ(At(951), 5);
}

TEST_F(ModWriter, MoreThan128OrdersFillTheTableAndTheLengthSaysSo) {
  Song &song = Make(4, 31, 0, 0, 300);
  // The cast wraps at 256, but only indexes 0 to 127 reach the table, so the marker values 254 and
  // 255 play no part here.
  for (uint32_t i = 0; i < 300; ++i) song.order_list[i] = static_cast<uint8_t>(i);
  Write();
  // The 128 entries played name patterns 0 to 127, none of which the song
  // holds: each is written empty.
  ASSERT_EQ(file_.size(), kHeader + 128 * kPatternBytes4);
  EXPECT_EQ(At(950), 128);  // not 300 & 0xFF = 44
  // This is byte 1079, the last before the signature; an entry too many would overwrite M.K.
  EXPECT_EQ(At(952 + 127), 127);
  EXPECT_EQ(Text(1080, 4), "M.K.");
}

TEST_F(ModWriter, SampleSlotFieldsAreBigEndianWords) {
  Song &song = Make(4, 2);
  SampleRecord &s = song.samples[0];
  SetSampleChannels(s, std::vector<int16_t>(10000));
  s.loop_start = 2000;
  s.loop_end = 6000;
  s.volume = 64;
  s.frequency = 0x90;  // finetune 1
  s.name = CopyText("kick");
  Write();
  // 10000 / 2 = 5000 = 0x1388, 2000 / 2 = 1000 = 0x03E8, 4000 / 2 = 2000 = 0x07D0.
  EXPECT_EQ(SlotFields(0), (std::vector<uint8_t>{0x13, 0x88, 1, 64, 0x03, 0xE8, 0x07, 0xD0}));
  EXPECT_EQ(Text(SlotOffset(0), 22), std::string("kick") + std::string(18, '\0'));
  // Slot 1 would not do for this check: it belongs to the song, and its frequency of 0 is written
  // as finetune 8.
  EXPECT_EQ(Bytes(SlotOffset(2), 30), std::vector<uint8_t>(30, 0));  // past num_samples
  EXPECT_EQ(file_.size(), kHeader + kOneEmptyPattern4 + 10000u);
}

TEST_F(ModWriter, FinetuneFromTheFrequencyLowByte) {
  // The finetune is the high nibble of the low byte with its top bit flipped: 0x90 gives 9 ^ 8 =
  // 1, and 0x70 gives 7 ^ 8 = 15, which is -1 as a signed nibble.
  const std::pair<uint32_t, uint8_t> cases[] = {{0x80, 0}, {0x90, 1}, {0x70, 15}, {0xF0, 7}, {0x00, 8}};
  Song &song = Make(4, 5);
  for (uint32_t i = 0; i < 5; ++i) song.samples[i].frequency = cases[i].first;
  Write();
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(At(SlotOffset(i) + 24), cases[i].second) << cases[i].first;
}

TEST_F(ModWriter, SampleNameFallsBackToTheInstrumentOfTheSameNumber) {
  // Built by hand because Make has no instrument count. song_ is still null here, so nothing
  // leaks, and TearDown frees the new song.
  SongHeader header{};
  header.flags = SONG_FLAG_MOD;
  header.num_channels = 4;
  header.num_samples = 3;
  header.num_instruments = 2;
  song_ = MakeSong(header);
  song_->instruments[0].name = CopyText("from instrument zero");
  song_->instruments[1].name = CopyText("unused");
  song_->samples[1].name = CopyText("own name of exactly 22 bytes!");
  Write();
  EXPECT_EQ(Text(SlotOffset(0), 22), std::string("from instrument zero") + std::string(2, '\0'));
  EXPECT_EQ(Text(SlotOffset(1), 22), "own name of exactly 22");
  EXPECT_EQ(Text(SlotOffset(2), 22), std::string(22, '\0'));  // no instrument 2
}

TEST_F(ModWriter, LoopEndBelowStartIsWrittenAsNoLoop) {
  Song &song = Make(4, 2);
  SetSampleChannels(song.samples[0], std::vector<int16_t>(100));
  song.samples[0].loop_start = 60;
  song.samples[0].loop_end = 40;  // (40 - 60) / 2 would wrap to 0x7FFFFFF6
  SetSampleChannels(song.samples[1], std::vector<int16_t>(100));
  song.samples[1].loop_start = 50;
  song.samples[1].loop_end = 50;
  Write();
  EXPECT_EQ(SlotFields(0), (std::vector<uint8_t>{0, 50, 8, 0, 0, 0, 0, 1}));  // frequency 0: finetune 8
  // An end equal to the start is a different case from an end below it: the start stays at word 25
  // and the length is 0, not 1.
  EXPECT_EQ(SlotFields(1), (std::vector<uint8_t>{0, 50, 8, 0, 0, 25, 0, 0}));
}

TEST_F(ModWriter, EmptySlotsKeepTheirStoredLoopFields) {
  // Trackers store loop fields in slots without data: 1 word is the common
  // "no loop", some write 256 words; a loader tells trackers apart by them.
  struct Case {
    uint32_t loop_start, loop_end;
    std::vector<uint8_t> fields;  // loop start and loop length words, high byte first
  };
  // Start and length are halved into words: 200 and 712 give 100 and (712 - 200) / 2 = 256, stored
  // as 1, 0. With no data in the slot, the loop is not cut to the sample length. 0x30000 / 2 =
  // 0x18000 keeps 0x8000.
  const Case cases[] = {
      {0, 2, {0, 0, 0, 1}},
      {0, 512, {0, 0, 1, 0}},
      {200, 712, {0, 100, 1, 0}},
      {10, 10, {0, 5, 0, 0}},
      {0x30000, 0x30002, {0x80, 0x00, 0, 1}},  // low 16 bits of the words
  };
  Song &song = Make(4, 5);
  for (uint32_t i = 0; i < 5; ++i) {
    song.samples[i].loop_start = cases[i].loop_start;
    song.samples[i].loop_end = cases[i].loop_end;
  }
  Write();
  for (uint32_t i = 0; i < 5; ++i) {
    const std::vector<uint8_t> fields = SlotFields(i);
    // Skips the length word, finetune and volume.
    EXPECT_EQ(std::vector<uint8_t>(fields.begin() + 4, fields.end()), cases[i].fields) << "slot " << i;
    EXPECT_EQ(fields[0] | fields[1], 0) << "slot " << i;  // still no data
  }
  EXPECT_EQ(file_.size(), kHeader + kOneEmptyPattern4);
}

TEST_F(ModWriter, SampleBeyondTheLengthFieldIsCutToWhatTheHeaderSays) {
  Song &song = Make(4, 2);
  std::vector<int16_t> values(140000, 0x0100);
  values[131069] = 0x7F00;  // last written byte
  values[131070] = 0x5500;  // first byte left out
  SetSampleChannels(song.samples[0], values);
  song.samples[0].loop_start = 100000;
  song.samples[0].loop_end = 140000;
  // Three frames make one whole word, so 0x33 is dropped and the loop of 3 / 2 also becomes one
  // word.
  SetSampleChannels(song.samples[1], {0x1100, 0x2200, 0x3300});  // odd: last frame dropped
  song.samples[1].loop_start = 0;
  song.samples[1].loop_end = 3;
  Write();
  // 65535 words = 131070 bytes; loop from word 50000, at most 15535 words left.
  EXPECT_EQ(SlotFields(0), (std::vector<uint8_t>{0xFF, 0xFF, 8, 0, 0xC3, 0x50, 0x3C, 0xAF}));
  EXPECT_EQ(SlotFields(1), (std::vector<uint8_t>{0, 1, 8, 0, 0, 0, 0, 1}));
  const uint32_t data = kHeader + kOneEmptyPattern4;
  ASSERT_EQ(file_.size(), data + 131070u + 2u);
  EXPECT_EQ(At(data + 131069), 0x7F);
  // Sample 1 must start right after the 131070 bytes the header declares for sample 0. A player
  // finds samples by adding up the lengths, so one extra byte would shift all that follow.
  EXPECT_EQ(Bytes(data + 131070, 2), (std::vector<uint8_t>{0x11, 0x22}));
}

TEST_F(ModWriter, WideOrStereoSampleBecomesEightBitChannelZero) {
  Song &song = Make(4, 1);
  SampleRecord &s = song.samples[0];
  // The high byte is taken without rounding, so 0x7FFF gives 0x7F and -1 gives 0xFF. The second
  // channel's values differ, so mixing or interleaving would show.
  SetSampleChannels(s, {0x1234, 0x7FFF, -1, -0x8000}, {0x0101, 0x0202, 0x0303, 0x0404});
  s.flags = SMP_FLAG_16BIT | SMP_FLAG_STEREO;
  Write();
  EXPECT_EQ(SlotFields(0)[1], 2);  // 4 frames = 2 words
  ASSERT_EQ(file_.size(), kHeader + kOneEmptyPattern4 + 4u);
  EXPECT_EQ(Bytes(kHeader + kOneEmptyPattern4, 4), (std::vector<uint8_t>{0x12, 0x7F, 0xFF, 0x80}));
}

TEST_F(ModWriter, OnlyTheFirst31SamplesAreWritten) {
  Song &song = Make(4, 33);
  // Each sample is one word whose first byte is its own index, so the byte at 30 * 2 identifies
  // the last one written.
  for (uint32_t i = 0; i < 33; ++i) SetSampleChannels(song.samples[i], {static_cast<int16_t>(i << 8), 0});
  Write();
  ASSERT_EQ(file_.size(), kHeader + kOneEmptyPattern4 + 31u * 2);
  EXPECT_EQ(At(kHeader + kOneEmptyPattern4 + 30 * 2), 30);
  EXPECT_EQ(Text(1080, 4), "M.K.");
}

TEST_F(ModWriter, CellPacksPeriodInstrumentAndEffect) {
  // Note 49 (stored 48), instrument 0x12 (stored 0x11), set volume 0x40,
  // which Amiga-style output puts in the effect column as C 40.
  OnePatternWithTrack({{{1, 48}, {2, 0x11}, {15, 0x40}}});
  Write();
  ASSERT_EQ(file_.size(), kHeader + kPatternBytes4);
  // Period 428 = 0x1AC: 0x10 | 0x1, 0xAC, 0x2 << 4 | 0xC, 0x40.
  EXPECT_EQ(Cell(0, 0), (std::vector<uint8_t>{0x11, 0xAC, 0x2C, 0x40}));
  EXPECT_EQ(Cell(0, 1), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(Cell(1, 0), std::vector<uint8_t>(4, 0));
}

TEST_F(ModWriter, EffectAboveFIsDroppedInsteadOfCorruptingTheInstrument) {
  // Id 19 gives effect 29 (T); 29 OR-ed into byte 2 would turn the
  // instrument's low nibble 2 into 3.
  OnePatternWithTrack({{{2, 0x11}, {19, 0x33}}, {{4, 0x05}}});
  Write();
  // The parameter 0x33 goes along with the effect; left behind, it would belong to effect 0. The
  // instrument survives as 0x10 in byte 0 and 0x20 in byte 2.
  EXPECT_EQ(Cell(0, 0), (std::vector<uint8_t>{0x10, 0x00, 0x20, 0x00}));
  EXPECT_EQ(Cell(1, 0), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x05}));  // effect 1 kept
}

TEST_F(ModWriter, PeriodsFollowTheFormulaAndKeepTwelveBits) {
  struct PeriodCase {
    uint8_t stored_note;
    uint32_t period;
  };
  // 6848 x 2^((1 - note) / 12) + 0.5, truncated; note 1 gives 6848 = 0x1AC0,
  // of which 0xAC0 is kept. Stored 253 and up are the special notes.
  const PeriodCase cases[] = {{36, 856}, {37, 808}, {38, 763}, {39, 720}, {40, 679}, {48, 428},
                              {60, 214}, {71, 113}, {0, 0xAC0}, {253, 0}, {254, 0}, {255, 0}};
  std::vector<TrackRow> rows;
  // Each case takes the row of its own index, so the table must not grow past the 64 rows of a
  // pattern. Stored 36 is note 37: 6848 / 2^3 = 856.
  for (const PeriodCase &c : cases) rows.push_back({{1, c.stored_note}});
  OnePatternWithTrack(rows);
  Write();
  for (uint32_t row = 0; row < std::size(cases); ++row) {
    const std::vector<uint8_t> cell = Cell(row, 0);
    ASSERT_EQ(cell.size(), 4u);
    // The mask removes the instrument's high nibble, which shares byte 0 with the top four period
    // bits.
    EXPECT_EQ(((cell[0] & 0x0F) << 8) | cell[1], cases[row].period) << "stored note " << +cases[row].stored_note;
    EXPECT_EQ(cell[2], 0);
  }
}

TEST_F(ModWriter, WholeFileLayout) {
  Song &song = Make(4, 3, 2, 1, 2);
  SetSampleChannels(song.samples[0], std::vector<int16_t>(100, 0x0500));
  SetSampleChannels(song.samples[1], std::vector<int16_t>(51, 0x0600));  // odd: 50 bytes
  // The second channel's value 1 has a high byte of 0, so any of it in the output would break the
  // run of 0x07.
  SetSampleChannels(song.samples[2], std::vector<int16_t>(20, 0x0700), std::vector<int16_t>(20, 1));
  song.samples[2].flags = SMP_FLAG_16BIT | SMP_FLAG_STEREO;  // 20 bytes
  Write();
  const uint32_t patterns = kHeader + 2 * kPatternBytes4;
  ASSERT_EQ(file_.size(), patterns + 100u + 50u + 20u);
  // The offsets checked are the edges of the three samples: 0 to 99, 100 to 149 and 150 to 169.
  EXPECT_EQ(At(patterns), 0x05);
  EXPECT_EQ(At(patterns + 99), 0x05);
  EXPECT_EQ(At(patterns + 100), 0x06);
  EXPECT_EQ(At(patterns + 150), 0x07);
  EXPECT_EQ(At(patterns + 169), 0x07);

  // Without sample decoding the layout is the same, the data zero.
  skip_samples_ = true;
  Write();
  ASSERT_EQ(file_.size(), patterns + 170u);
  EXPECT_EQ(Bytes(patterns, 170), std::vector<uint8_t>(170, 0));
  // The header still declares 25 words for the 51-frame sample, matching the 50 zero bytes written
  // for it.
  EXPECT_EQ(SlotFields(1)[1], 25);
}
}  // namespace

}  // namespace unkwz
