// SPDX-License-Identifier: Zlib
// Conversion of track events into cells. Every expected cell below is worked
// out by hand from the command table of the track format (ids, per-class
// actions, the two slot rules), not taken from the code.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "container/command_table.h"
#include "container/track.h"

namespace unkwz {
static bool operator==(const TrackCell &a, const TrackCell &b) {
  return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume &&
         a.effect == b.effect && a.param == b.param;
}

static void PrintTo(const TrackCell &c, std::ostream *os) {
  *os << "{note " << int(c.note) << ", ins " << int(c.instrument) << ", vol 0x" << std::hex
      << int(c.volume) << ", fx " << std::dec << int(c.effect) << ", param 0x" << std::hex
      << int(c.param) << std::dec << "}";
}

namespace {
constexpr uint32_t kIt = SONG_FLAG_IT;
constexpr uint32_t kS3m = SONG_FLAG_S3M;
constexpr uint32_t kXm = 0;
constexpr uint32_t kMod = SONG_FLAG_MOD;
constexpr uint32_t kMtm = SONG_FLAG_MTM;

struct Command {
  uint8_t id;
  uint8_t param;
};

TrackCell Convert(uint32_t flags, const std::vector<Command> &commands) {
  std::vector<uint8_t> bytes;
  for (const Command &c : commands) bytes.insert(bytes.end(), {c.id, c.param});
  const TrackEvent event{bytes.data(), static_cast<uint32_t>(commands.size())};
  return ConvertEvent(&event, flags);
}

TrackCell Note(uint8_t n) { return {n, 0, 0, 0, 0}; }
TrackCell Ins(uint8_t n) { return {0, n, 0, 0, 0}; }
TrackCell Vol(uint8_t v) { return {0, 0, v, 0, 0}; }
TrackCell Fx(uint8_t e, uint8_t p) { return {0, 0, 0, e, p}; }
TrackCell VolFx(uint8_t v, uint8_t e, uint8_t p) { return {0, 0, v, e, p}; }

struct ClassCase {
  uint8_t id;
  TrackCell it, s3m, xm, mod;
};

void ExpectTable(uint8_t param, const std::vector<ClassCase> &cases) {
  for (const ClassCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << int(c.id) << " param " << int(param));
    EXPECT_EQ(Convert(kIt, {{c.id, param}}), c.it) << "IT";
    EXPECT_EQ(Convert(kS3m, {{c.id, param}}), c.s3m) << "S3M";
    EXPECT_EQ(Convert(kXm, {{c.id, param}}), c.xm) << "XM";
    EXPECT_EQ(Convert(kMod, {{c.id, param}}), c.mod) << "MOD";
    EXPECT_EQ(Convert(kMtm, {{c.id, param}}), c.mod) << "MTM";
  }
}

TEST(ConvertEvent, EveryCommandOnAnEmptyCell) {
  // Parameter 0x20: a tone-portamento speed (position 5), a multiple of 4,
  // low nibble 0, above 9.
  constexpr uint8_t P = 0x20;
  const std::vector<ClassCase> cases = {
      {1, Note(0x21), Note(0x21), Note(0x21), Note(0x21)},
      {2, Ins(0x21), Ins(0x21), Ins(0x21), Ins(0x21)},
      {3, Fx(10, P), Fx(10, P), Fx(0, P), Fx(0, P)},
      {4, Fx(1, P), Fx(1, P), Fx(1, P), Fx(1, P)},
      {5, Fx(2, P), Fx(2, P), Fx(2, P), Fx(2, P)},
      {6, Vol(199), Fx(7, P), Vol(0xF2), Fx(3, P)},     // 194 + 5; 0xF0 | 2
      {7, Fx(8, P), Fx(8, P), Fx(4, P), Fx(4, P)},      // 0x20 > 9
      {8, Fx(5, P), Fx(5, P), Fx(5, P), Fx(5, P)},
      {9, Fx(6, P), Fx(6, P), Fx(6, P), Fx(6, P)},
      {10, Fx(18, P), Fx(18, P), Fx(7, P), Fx(7, P)},
      {11, Vol(137), Fx(24, P), Vol(0xC2), Fx(8, P)},   // 129 + 32 / 4; 0xC0 | 2
      {12, Fx(15, P), Fx(15, P), Fx(9, P), Fx(9, P)},
      {13, Fx(10, P), Fx(10, P), Fx(10, P), Fx(10, P)},
      {14, Fx(2, P), Fx(2, P), Fx(11, P), Fx(11, P)},
      {15, Vol(0x21), Vol(0x21), Vol(0x30), Fx(12, P)},  // p + 1; p + 16
      {16, Fx(3, P), Fx(3, P), Fx(13, P), Fx(13, P)},
      {17, Fx(14, P), Fx(14, P), Fx(14, P), Fx(14, P)},
      {18, Fx(20, P), Fx(20, P), Fx(15, P), Fx(15, P)},
      {19, Fx(29, P), Fx(29, P), Fx(29, P), Fx(29, P)},
      {20, Vol(0x72), Vol(0x72), Vol(0x72), Vol(0x72)},  // low nibble 0: 0x70 | 2
      {21, Vol(0x92), Vol(0x92), Vol(0x92), Vol(0x92)},  // 0x90 | 2
      {22, Fx(22, P), Fx(22, P), Fx(16, P), Fx(16, P)},
      {23, Fx(17, P), Fx(17, P), Fx(17, P), Fx(17, P)},
      {24, Fx(20, P), Fx(20, P), Fx(20, P), Fx(20, P)},
      {25, Fx(21, P), Fx(21, P), Fx(21, P), Fx(21, P)},
      {26, Fx(25, P), Fx(25, P), Fx(25, P), Fx(25, P)},
      {27, Vol(0xE2), Vol(0xE2), Vol(0xE2), Vol(0xE2)},  // 0xE0 | 2
      {28, Fx(27, P), Fx(27, P), Fx(27, P), Fx(27, P)},
      {29, Fx(33, 0x30), Fx(33, 0x30), Fx(33, 0x30), Fx(33, 0x30)},
      {30, Fx(33, 0x20), Fx(33, 0x20), Fx(33, 0x20), Fx(33, 0x20)},
      {31, Vol(0xA0), Vol(0xA0), Vol(0xA0), Vol(0xA0)},  // 0x20 | 0xA0
      {32, Vol(0xB0), Vol(0xB0), Vol(0xB0), Vol(0xB0)},
      {33, Fx(1, P), Fx(1, P), Fx(1, P), Fx(1, P)},
      {34, Fx(4, P), Fx(4, P), Fx(4, P), Fx(4, P)},  // no G or H before it
      {35, Fx(5, P), Fx(5, P), Fx(5, P), Fx(5, P)},
      {36, Fx(6, P), Fx(6, P), Fx(6, P), Fx(6, P)},
      {37, Fx(9, P), Fx(9, P), Fx(9, P), Fx(9, P)},
      {38, Fx(17, P), Fx(17, P), Fx(17, P), Fx(17, P)},
      {39, Fx(21, P), Fx(21, P), Fx(21, P), Fx(21, P)},
      {40, Fx(13, P), Fx(13, P), Fx(13, P), Fx(13, P)},
      {41, Fx(14, P), Fx(14, P), Fx(14, P), Fx(14, P)},
      {42, Fx(16, P), Fx(16, P), Fx(16, P), Fx(16, P)},
      {43, Fx(19, P), Fx(19, P), Fx(19, P), Fx(19, P)},
      {44, Fx(20, P), Fx(20, P), Fx(20, P), Fx(20, P)},
      {45, Fx(23, P), Fx(23, P), Fx(23, P), Fx(23, P)},
      {46, Fx(25, P), Fx(25, P), Fx(25, P), Fx(25, P)},
      {47, Fx(26, P), Fx(26, P), Fx(35, P), Fx(35, P)},
      {48, Vol(0x62), Vol(0x62), Vol(0x62), Vol(0x62)},  // p + 0x42
      {49, Vol(0x8A), Vol(0x8A), Vol(0x8A), Vol(0x8A)},  // p + 0x6A
      {50, Vol(0x94), Vol(0x94), Vol(0x94), Vol(0x94)},  // p + 0x74
      {51, Fx(32, P), Fx(32, P), Fx(32, P), Fx(32, P)},
  };
  ASSERT_EQ(cases.size(), 51u);
  ExpectTable(P, cases);
}

TEST(ConvertEvent, ParameterDependentCommandsWithAnOddParameter) {
  // Parameter 0x13: no tone-portamento speed, not a multiple of 4, low nibble 3.
  constexpr uint8_t P = 0x13;
  ExpectTable(P, {
      {1, Note(0x14), Note(0x14), Note(0x14), Note(0x14)},
      {2, Ins(0x14), Ins(0x14), Ins(0x14), Ins(0x14)},
      {6, Fx(7, P), Fx(7, P), Fx(3, P), Fx(3, P)},
      {7, Fx(8, P), Fx(8, P), Fx(4, P), Fx(4, P)},
      {11, Fx(24, P), Fx(24, P), Fx(8, P), Fx(8, P)},
      {15, Vol(0x14), Vol(0x14), Vol(0x23), Fx(12, P)},
      {20, Vol(0x73), Vol(0x73), Vol(0x73), Vol(0x73)},  // p | 0x60
      {21, Vol(0x93), Vol(0x93), Vol(0x93), Vol(0x93)},  // p | 0x80
      {27, Vol(0xD3), Vol(0xD3), Vol(0xD3), Vol(0xD3)},  // p | 0xD0
      {29, Fx(33, 0x13), Fx(33, 0x13), Fx(33, 0x13), Fx(33, 0x13)},
      {30, Fx(33, 0x33), Fx(33, 0x33), Fx(33, 0x33), Fx(33, 0x33)},
      {31, Vol(0xB3), Vol(0xB3), Vol(0xB3), Vol(0xB3)},  // 0x13 | 0xA0
      {32, Vol(0xB3), Vol(0xB3), Vol(0xB3), Vol(0xB3)},  // 0x13 | 0xB0
      {48, Vol(0x55), Vol(0x55), Vol(0x55), Vol(0x55)},
      {49, Vol(0x7D), Vol(0x7D), Vol(0x7D), Vol(0x7D)},
      {50, Vol(0x87), Vol(0x87), Vol(0x87), Vol(0x87)},
  });
}

TEST(ConvertEvent, NoEventGivesTheEmptyCell) {
  EXPECT_EQ(ConvertEvent(nullptr, kIt), TrackCell{});
  EXPECT_EQ(ConvertEvent(nullptr, kXm), TrackCell{});
}

TEST(ConvertEvent, IdZeroEndsTheListAndHighIdsAreIgnored) {
  EXPECT_EQ(Convert(kXm, {{1, 5}, {0, 0}, {2, 3}}), Note(6));
  for (uint32_t flags : {kIt, kS3m, kXm, kMod}) {
    for (int id = 52; id <= 255; ++id) {
      EXPECT_EQ(Convert(flags, {{static_cast<uint8_t>(id), 0x20}, {4, 0x11}}), Fx(1, 0x11))
          << "id " << id << " flags " << flags;
    }
  }
}

TEST(ConvertEvent, StoredNotesAndInstruments) {
  EXPECT_EQ(Convert(kXm, {{1, 0}}).note, 1);
  EXPECT_EQ(Convert(kXm, {{1, 253}}).note, 254);
  EXPECT_EQ(Convert(kXm, {{1, 254}}).note, 254);
  EXPECT_EQ(Convert(kXm, {{1, 255}}).note, 255);
  EXPECT_EQ(Convert(kXm, {{2, 255}}).instrument, 0);  // kept to 8 bits
  EXPECT_EQ(Convert(kIt, {{1, 48}, {2, 0}}), (TrackCell{49, 1, 0, 0, 0}));
}

TEST(ConvertEvent, OutputClassFollowsTheSongFlags) {
  EXPECT_EQ(OutputClassOf(SONG_FLAG_IT | SONG_FLAG_S3M), OutputClass::kIt);
  EXPECT_EQ(OutputClassOf(SONG_FLAG_IT | SONG_FLAG_MOD), OutputClass::kIt);
  EXPECT_EQ(OutputClassOf(SONG_FLAG_S3M | SONG_FLAG_MTM), OutputClass::kS3m);
  EXPECT_EQ(OutputClassOf(SONG_FLAG_MOD), OutputClass::kAmiga);
  EXPECT_EQ(OutputClassOf(SONG_FLAG_MTM), OutputClass::kAmiga);
  EXPECT_EQ(OutputClassOf(0), OutputClass::kXm);
  EXPECT_EQ(OutputClassOf(SONG_FLAG_LINEAR_SLIDES | SONG_FLAG_INSTRUMENT_MODE), OutputClass::kXm);
  // S3M with MOD set stays IT-style: id 15 goes to the volume column.
  EXPECT_EQ(Convert(SONG_FLAG_S3M | SONG_FLAG_MOD, {{15, 0x20}}), Vol(0x21));
}

TEST(ConvertEvent, XmVolumeColumnHandsBackToTheEffectSlot) {
  // Set volume 0x40 takes the column as 0x50, then the slide gives it back as C40.
  EXPECT_EQ(Convert(kXm, {{15, 0x40}, {20, 0x05}}), VolFx(0x65, 12, 0x40));
  // Tone portamento 0x30 sits as 0xF3, handed back as 3 with 0x30.
  EXPECT_EQ(Convert(kXm, {{6, 0x30}, {20, 0x05}}), VolFx(0x65, 3, 0x30));
  // Panning 0x80 sits as 0xC8, handed back as 8 with 0x80.
  EXPECT_EQ(Convert(kXm, {{11, 0x80}, {20, 0x05}}), VolFx(0x65, 8, 0x80));
  // The slot is taken by effect 1: the set-volume is lost, 0x83 is the fine slide.
  EXPECT_EQ(Convert(kXm, {{4, 0x10}, {15, 0x20}, {21, 0x03}}), VolFx(0x83, 1, 0x10));
  // Only the first of the greedy commands gets the column.
  EXPECT_EQ(Convert(kXm, {{15, 0x20}, {15, 0x30}}), VolFx(0x30, 12, 0x30));
  EXPECT_EQ(Convert(kXm, {{15, 0x20}, {11, 0x80}}), VolFx(0x30, 8, 0x80));
  EXPECT_EQ(Convert(kXm, {{15, 0x20}, {6, 0x30}}), VolFx(0x30, 3, 0x30));
  // 31 and 32 hand back too: 0x30 becomes C20, the column 0xA0 | 5.
  EXPECT_EQ(Convert(kXm, {{15, 0x20}, {31, 0x05}}), VolFx(0xA5, 12, 0x20));
  EXPECT_EQ(Convert(kXm, {{15, 0x20}, {32, 0x05}}), VolFx(0xB5, 12, 0x20));
  // The same in IT-style output: 0x41 (volume 64 + 1) is at most 0x50, so it
  // goes out as effect 12 with 0x41 - 16.
  EXPECT_EQ(Convert(kIt, {{15, 0x40}, {31, 0x03}}), VolFx(0xA3, 12, 0x31));
}

TEST(ConvertEvent, ItMovesAFittingPitchSlideToTheVolumeColumn) {
  EXPECT_EQ(Convert(kIt, {{35, 0x08}, {43, 0x91}}), VolFx(0x6C, 19, 0x91));  // 0x6A + 8 / 4
  EXPECT_EQ(Convert(kIt, {{35, 0x09}, {43, 0x91}}), Fx(5, 0x09));           // 9 is no multiple of 4
  EXPECT_EQ(Convert(kIt, {{36, 0x24}, {43, 0x01}}), VolFx(0x7D, 19, 0x01));  // 0x74 + 0x24 / 4
  EXPECT_EQ(Convert(kIt, {{36, 0x28}, {43, 0x01}}), Fx(6, 0x28));           // above 0x27
  EXPECT_EQ(Convert(kIt, {{35, 0x00}, {14, 0x01}}), VolFx(0x6A, 2, 0x01));   // E00 then B01
  // The column is taken: nothing moves, the S command is dropped.
  EXPECT_EQ(Convert(kIt, {{15, 0x10}, {35, 0x08}, {43, 0x01}}), VolFx(0x11, 5, 0x08));
  // The move is IT's alone.
  EXPECT_EQ(Convert(kS3m, {{35, 0x08}, {43, 0x91}}), Fx(5, 0x08));
  EXPECT_EQ(Convert(kXm, {{8, 0x08}, {4, 0x01}}), Fx(5, 0x08));
}

TEST(ConvertEvent, ItToneSpeedsGoToTheVolumeColumn) {
  const uint8_t speeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Convert(kIt, {{6, speeds[i]}}), Vol(static_cast<uint8_t>(194 + i))) << i;
    EXPECT_EQ(Convert(kS3m, {{6, speeds[i]}}), Fx(7, speeds[i])) << i;
  }
  EXPECT_EQ(Convert(kIt, {{6, 0x21}}), Fx(7, 0x21));
  EXPECT_EQ(Convert(kIt, {{6, 2}}), Fx(7, 2));
  EXPECT_EQ(Convert(kIt, {{15, 0x00}, {6, 0x20}}), VolFx(1, 7, 0x20));  // column taken
}

TEST(ConvertEvent, ItVibratoDepthsGoToTheVolumeColumn) {
  for (uint8_t p = 0; p <= 9; ++p) EXPECT_EQ(Convert(kIt, {{7, p}}), Vol(204 + p)) << int(p);
  EXPECT_EQ(Convert(kIt, {{7, 10}}), Fx(8, 10));
  EXPECT_EQ(Convert(kS3m, {{7, 5}}), Fx(8, 5));
  EXPECT_EQ(Convert(kIt, {{48, 0x00}, {7, 5}}), VolFx(0x42, 8, 5));  // column taken
}

TEST(ConvertEvent, ItPanningGoesToTheVolumeColumn) {
  EXPECT_EQ(Convert(kIt, {{11, 0x80}}), Vol(161));  // 129 + 0x80 / 4
  EXPECT_EQ(Convert(kIt, {{11, 0x00}}), Vol(129));
  EXPECT_EQ(Convert(kIt, {{11, 0xFC}}), Vol(192));
  EXPECT_EQ(Convert(kIt, {{11, 0xFF}}), Vol(193));
  EXPECT_EQ(Convert(kIt, {{11, 0x81}}), Fx(24, 0x81));
  EXPECT_EQ(Convert(kS3m, {{11, 0x80}}), Fx(24, 0x80));
  EXPECT_EQ(Convert(kIt, {{15, 0x10}, {11, 0x80}}), VolFx(0x11, 24, 0x80));  // column taken
}

TEST(ConvertEvent, ItVolumeCommandsOverwriteTheColumn) {
  EXPECT_EQ(Convert(kIt, {{6, 0x20}, {15, 0x10}}), Vol(0x11));
  EXPECT_EQ(Convert(kIt, {{15, 0x10}, {48, 0x05}}), Vol(0x47));
  EXPECT_EQ(Convert(kIt, {{15, 0x10}, {49, 0x05}}), Vol(0x6F));
  EXPECT_EQ(Convert(kIt, {{15, 0x10}, {50, 0x05}}), Vol(0x79));
}

TEST(ConvertEvent, VolumeSlideAfterPortamentoOrVibratoMakesLOrK) {
  // IT-style: id 7 with 0x24 (above 9) is H, which id 34 turns into K.
  EXPECT_EQ(Convert(kIt, {{7, 0x24}, {34, 0x05}}), Fx(11, 0x05));
  EXPECT_EQ(Convert(kS3m, {{7, 0x24}, {34, 0x05}}), Fx(11, 0x05));
  // G (0x21 is no volume-column speed) becomes L.
  EXPECT_EQ(Convert(kIt, {{6, 0x21}, {34, 0x05}}), Fx(12, 0x05));
  // G went to the volume column, so D takes the empty slot.
  EXPECT_EQ(Convert(kIt, {{6, 0x20}, {34, 0x05}}), VolFx(199, 4, 0x05));
  // XM and Amiga-style: id 7 gave effect 4, so id 34's E 4 is dropped.
  EXPECT_EQ(Convert(kXm, {{7, 0x24}, {34, 0x05}}), Fx(4, 0x24));
  EXPECT_EQ(Convert(kMod, {{7, 0x24}, {34, 0x05}}), Fx(4, 0x24));
}

TEST(ConvertEvent, AmigaStyleNeverUsesTheVolumeColumnForSetVolume) {
  EXPECT_EQ(Convert(kMod, {{15, 0x20}}), Fx(12, 0x20));
  EXPECT_EQ(Convert(kMtm, {{15, 0x20}}), Fx(12, 0x20));
}

TEST(PlaceEffect, FirstEffectKeepsTheSlot) {
  TrackCell cell{};
  PlaceEffect(cell, 1, 2, kXm);
  PlaceEffect(cell, 3, 4, kXm);
  EXPECT_EQ(cell, Fx(1, 2));
  // Effect 0 with a parameter is a real effect (arpeggio) and holds the slot.
  TrackCell arpeggio = Fx(0, 0x37);
  PlaceEffect(arpeggio, 3, 4, kXm);
  EXPECT_EQ(arpeggio, Fx(0, 0x37));
  // Effect 0 with parameter 0 is an empty slot.
  EXPECT_EQ(Convert(kXm, {{3, 0x00}, {4, 0x01}}), Fx(1, 0x01));
}

TEST(MoveVolumeToEffect, ChoosesTheEffectByVolumeRange) {
  struct Case {
    uint8_t volume;
    TrackCell expected;
  };
  const Case cases[] = {
      {0x10, Fx(12, 0x00)}, {0x50, Fx(12, 0x40)},
      {0x05, Fx(12, 0xF5)},  // 0x05 - 16 kept to 8 bits
      {0x51, Fx(8, 0x10)},  {0xC8, Fx(8, 0x80)}, {0xEF, Fx(8, 0xF0)},
      {0xF0, Fx(3, 0x00)},  {0xF3, Fx(3, 0x30)}, {0xFF, Fx(3, 0xF0)},
  };
  for (const Case &c : cases) {
    TrackCell cell = Vol(c.volume);
    MoveVolumeToEffect(cell, kXm);
    EXPECT_EQ(cell, c.expected) << "volume " << int(c.volume);
  }
}

TEST(MoveVolumeToEffect, EmptiesTheColumnEvenWhenTheSlotIsTaken) {
  TrackCell taken = VolFx(0x30, 1, 0x10);
  MoveVolumeToEffect(taken, kXm);
  EXPECT_EQ(taken, Fx(1, 0x10));
  TrackCell empty{};
  MoveVolumeToEffect(empty, kXm);
  EXPECT_EQ(empty, TrackCell{});
}

TEST(CommandTable, CoversEveryIdOnceAndIgnoresTheRest) {
  for (OutputClass c : {OutputClass::kIt, OutputClass::kS3m, OutputClass::kXm, OutputClass::kAmiga}) {
    EXPECT_EQ(CommandActionFor(0, c).kind, CommandKind::kEndOfList);
    for (uint32_t id = 1; id < kCommandIds; ++id) {
      EXPECT_NE(CommandActionFor(id, c).kind, CommandKind::kIgnore) << id;
      EXPECT_NE(CommandActionFor(id, c).kind, CommandKind::kEndOfList) << id;
    }
    for (uint32_t id = kCommandIds; id < 256; ++id) {
      EXPECT_EQ(CommandActionFor(id, c).kind, CommandKind::kIgnore) << id;
    }
  }
}
}  // namespace

}  // namespace unkwz
