// SPDX-License-Identifier: Zlib
// The command table read backwards: for every cell that the forward
// conversion can make, CommandsForCell finds commands that make it again.
#include "container/command_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "container/track.h"

namespace unkwz {
namespace {
struct ClassCase {
  OutputClass output;
  uint32_t flags;
  const char *name;
};

const ClassCase kClasses[] = {
    {OutputClass::kIt, SONG_FLAG_IT, "IT"},
    {OutputClass::kS3m, SONG_FLAG_S3M, "S3M"},
    {OutputClass::kXm, 0, "XM"},
    {OutputClass::kAmiga, SONG_FLAG_MTM, "MTM"},
};

TrackCell Forward(const std::vector<uint8_t> &pairs, uint32_t flags) {
  const TrackEvent event{pairs.data(), static_cast<uint32_t>(pairs.size() / 2)};
  return ConvertEvent(&event, flags);
}

bool SameCell(const TrackCell &a, const TrackCell &b) {
  return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume && a.effect == b.effect &&
         a.param == b.param;
}

// Checks one forward result; counts failures instead of flooding the log.
struct RoundTrip {
  const CommandIndex &index;
  uint32_t flags;
  uint32_t failures = 0;
  void Check(const std::vector<uint8_t> &pairs) {
    const TrackCell cell = Forward(pairs, flags);
    CellCommands found{};
    const bool ok = CommandsForCell(index, cell, &found);
    const TrackCell again = Forward(std::vector<uint8_t>(found.pairs, found.pairs + 2 * found.count), flags);
    if ((!ok || !SameCell(cell, again)) && ++failures <= 5) {
      ADD_FAILURE() << "commands " << testing::PrintToString(pairs) << " give v" << int(cell.volume) << " e"
                    << int(cell.effect) << " p" << int(cell.param) << "; backward found "
                    << testing::PrintToString(std::vector<uint8_t>(found.pairs, found.pairs + 2 * found.count));
    }
  }
};

class CommandTableBackward : public testing::TestWithParam<ClassCase> {
 protected:
  void SetUp() override { BuildCommandIndex(*index_, GetParam().output); }
  std::unique_ptr<CommandIndex> index_ = std::make_unique<CommandIndex>();
};

TEST_P(CommandTableBackward, EverySingleCommandWithEveryParameter) {
  RoundTrip trip{*index_, GetParam().flags};
  for (uint32_t id = 0; id < 256; ++id)
    for (uint32_t p = 0; p < 256; ++p) trip.Check({static_cast<uint8_t>(id), static_cast<uint8_t>(p)});
  EXPECT_EQ(trip.failures, 0u);
}

// Two commands meet in the volume column and the effect slot: moved
// volumes, combined slides, slides that make room. Parameters that hit
// every condition of the table: nibbles 0 and not 0, multiples of 4 and
// the tone speeds, small values, the IT pitch-slide limit 0x27, 255.
TEST_P(CommandTableBackward, EveryPairOfCommands) {
  const uint8_t params[] = {0x00, 0x01, 0x05, 0x08, 0x0F, 0x10, 0x20, 0x24, 0x27, 0x30, 0x40, 0x41, 0x80, 0xF3, 0xFF};
  RoundTrip trip{*index_, GetParam().flags};
  for (uint32_t a = 3; a < kCommandIds; ++a)
    for (uint8_t pa : params)
      for (uint32_t b = 3; b < kCommandIds; ++b)
        for (uint8_t pb : params)
          trip.Check({1, 48, 2, 4, static_cast<uint8_t>(a), pa, static_cast<uint8_t>(b), pb});
  EXPECT_EQ(trip.failures, 0u);
}

TEST_P(CommandTableBackward, RandomRunsOfThreeAndFourCommands) {
  std::mt19937 random(1234);
  RoundTrip trip{*index_, GetParam().flags};
  for (int n = 0; n < 20000; ++n) {
    std::vector<uint8_t> pairs;
    const int count = 3 + n % 2;
    for (int k = 0; k < count; ++k) {
      pairs.push_back(static_cast<uint8_t>(3 + random() % (kCommandIds - 3)));
      pairs.push_back(static_cast<uint8_t>(random() % 4 == 0 ? random() % 16 << 4 : random()));
    }
    trip.Check(pairs);
  }
  EXPECT_EQ(trip.failures, 0u);
}

// Cells that only a detour makes: IT's G, H and X with a parameter that
// would move them to an empty volume column, which a command that sets the
// column to 256 (kept to 8 bits: 0) empties again afterwards.
TEST(CommandsForCell, EffectsKeptOutOfAnEmptyVolumeColumn) {
  auto index = std::make_unique<CommandIndex>();
  BuildCommandIndex(*index, OutputClass::kIt);
  for (const auto &[effect, param] : std::vector<std::pair<uint8_t, uint8_t>>{{7, 0x20}, {8, 0x05}, {24, 0xC8}, {24, 0xFF}}) {
    TrackCell cell{};
    cell.effect = effect;
    cell.param = param;
    CellCommands found{};
    EXPECT_TRUE(CommandsForCell(*index, cell, &found)) << int(effect);
    const TrackCell again = Forward(std::vector<uint8_t>(found.pairs, found.pairs + 2 * found.count), SONG_FLAG_IT);
    EXPECT_TRUE(SameCell(again, cell)) << int(effect) << " gave volume " << int(again.volume);
  }
}

// A cell no list makes is reported, and what can be kept is: XM output has
// no command for effect 34 (Y), so only the volume column stays.
TEST(CommandsForCell, UnreachableCellKeepsWhatItCan) {
  auto index = std::make_unique<CommandIndex>();
  BuildCommandIndex(*index, OutputClass::kXm);
  TrackCell cell{};
  cell.note = 49;
  cell.volume = 0x40;
  cell.effect = 34;
  cell.param = 0x10;
  CellCommands found{};
  EXPECT_FALSE(CommandsForCell(*index, cell, &found));
  const TrackCell again = Forward(std::vector<uint8_t>(found.pairs, found.pairs + 2 * found.count), 0);
  EXPECT_EQ(again.note, 49);
  EXPECT_EQ(again.volume, 0x40);
  EXPECT_EQ(again.effect, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryClass, CommandTableBackward, testing::ValuesIn(kClasses),
                         [](const testing::TestParamInfo<ClassCase> &info) { return std::string(info.param.name); });
}  // namespace

}  // namespace unkwz
