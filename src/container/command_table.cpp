// SPDX-License-Identifier: Zlib
#include "container/command_table.h"

#include "container/song.h"

#include <algorithm>
#include <initializer_list>

#include "container/track.h"

namespace unkwz {
namespace {
using K = CommandKind;

constexpr CommandAction E(uint8_t effect) { return {K::kEffect, effect, 0}; }
constexpr CommandAction Do(K kind, uint8_t effect = 0, uint8_t value = 0) {
  return {kind, effect, value};
}

// Columns in OutputClass order: IT, S3M, XM, Amiga-style (MOD, MTM).
struct CommandRow {
  CommandAction by_class[kOutputClasses];
};
constexpr CommandRow All(CommandAction a) { return {{a, a, a, a}}; }
// IT and S3M alike, XM and Amiga-style alike.
constexpr CommandRow Split(CommandAction it_style, CommandAction other) {
  return {{it_style, it_style, other, other}};
}

// Ids 3 to 18 are the MOD effects 0 to F (id - 3), which XM and Amiga-style
// output keep; IT-style output moves them to letters. Ids 19 to 32 carry the XM
// effects above F and the XM volume-column commands, 33 to 47 the IT/S3M
// letters, 48 to 50 IT volume-column entries (stored + 1 in the cell).
constexpr CommandRow kTable[kCommandIds] = {
    /*  0 */ All(Do(K::kEndOfList)),
    /*  1 */ All(Do(K::kNote)),
    /*  2 */ All(Do(K::kInstrument)),
    /*  3 */ Split(E(10), E(0)),
    /*  4 */ All(E(1)),
    /*  5 */ All(E(2)),
    /*  6 */ {{Do(K::kVolumeToneSpeed, 7, 194), E(7), Do(K::kVolumeHighNibble, 3, 0xF0), E(3)}},
    /*  7 */ {{Do(K::kVolumeSmallParam, 8, 204), E(8), E(4), E(4)}},
    /*  8 */ All(E(5)),
    /*  9 */ All(E(6)),
    /* 10 */ Split(E(18), E(7)),
    /* 11 */ {{Do(K::kVolumePanning, 24, 129), E(24), Do(K::kVolumeHighNibble, 8, 0xC0), E(8)}},
    /* 12 */ Split(E(15), E(9)),
    /* 13 */ All(E(10)),
    /* 14 */ Split(E(2), E(11)),
    /* 15 */ {{Do(K::kSetVolume, 0, 1), Do(K::kSetVolume, 0, 1), Do(K::kVolumeIfEmpty, 12, 16), E(12)}},
    /* 16 */ Split(E(3), E(13)),
    /* 17 */ All(E(14)),
    /* 18 */ Split(E(20), E(15)),
    /* 19 */ All(E(29)),
    /* 20 */ All(Do(K::kVolumeSlide, 0, 0x60)),
    /* 21 */ All(Do(K::kVolumeSlide, 0, 0x80)),
    /* 22 */ Split(E(22), E(16)),
    /* 23 */ All(E(17)),
    /* 24 */ All(E(20)),
    /* 25 */ All(E(21)),
    /* 26 */ All(E(25)),
    /* 27 */ All(Do(K::kVolumeSlide, 0, 0xD0)),
    /* 28 */ All(E(27)),
    /* 29 */ All(Do(K::kEffectOrParam, 33, 0x10)),
    /* 30 */ All(Do(K::kEffectOrParam, 33, 0x20)),
    /* 31 */ All(Do(K::kVolumeOrParam, 0, 0xA0)),
    /* 32 */ All(Do(K::kVolumeOrParam, 0, 0xB0)),
    /* 33 */ All(E(1)),
    /* 34 */ All(Do(K::kCombineWithSlide, 4)),
    /* 35 */ All(E(5)),
    /* 36 */ All(E(6)),
    /* 37 */ All(E(9)),
    /* 38 */ All(E(17)),
    /* 39 */ All(E(21)),
    /* 40 */ All(E(13)),
    /* 41 */ All(E(14)),
    /* 42 */ All(E(16)),
    /* 43 */ All(E(19)),
    /* 44 */ All(E(20)),
    /* 45 */ All(E(23)),
    /* 46 */ All(E(25)),
    /* 47 */ Split(E(26), E(35)),
    /* 48 */ All(Do(K::kSetVolume, 0, 0x42)),
    /* 49 */ All(Do(K::kSetVolume, 0, 0x6A)),
    /* 50 */ All(Do(K::kSetVolume, 0, 0x74)),
    /* 51 */ All(E(32)),
};
}  // namespace

const uint8_t kToneSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

OutputClass OutputClassOf(uint32_t song_flags) {
  if (song_flags & SONG_FLAG_IT) return OutputClass::kIt;
  if (song_flags & SONG_FLAG_S3M) return OutputClass::kS3m;
  if (song_flags & (SONG_FLAG_MOD | SONG_FLAG_MTM)) return OutputClass::kAmiga;
  return OutputClass::kXm;
}

CommandAction CommandActionFor(uint32_t id, OutputClass output) {
  if (id >= kCommandIds) return Do(K::kIgnore);
  return kTable[id].by_class[static_cast<uint8_t>(output)];
}

namespace {
uint32_t FlagsOfClass(OutputClass output) {
  switch (output) {
    case OutputClass::kIt: return SONG_FLAG_IT;
    case OutputClass::kS3m: return SONG_FLAG_S3M;
    case OutputClass::kXm: return 0;
    case OutputClass::kAmiga: return SONG_FLAG_MOD;
  }
  return 0;
}

uint32_t StateOf(const TrackCell &cell) {
  return static_cast<uint32_t>(cell.volume) << 16 | static_cast<uint32_t>(cell.effect) << 8 | cell.param;
}

// The volume, effect and parameter that a list of commands gives.
uint32_t StateAfter(const uint8_t *pairs, uint32_t count, uint32_t flags) {
  const TrackEvent event{pairs, count};
  return StateOf(ConvertEvent(&event, flags));
}

// The first command of the index that makes an empty cell into `state`, or
// -1 when no single command does.
int32_t SingleCommandFor(const CommandIndex &index, uint32_t state) {
  const CommandIndexEntry *begin = index.entries, *end = index.entries + index.count;
  const CommandIndexEntry *it = std::lower_bound(
      begin, end, state, [](const CommandIndexEntry &e, uint32_t s) { return e.state < s; });
  return it != end && it->state == state ? it->command : -1;
}

// Any command whose single result has effect `effect` and no volume: the
// first step of IT's combined K and L (D after H or G).
int32_t AnyCommandWithEffect(const CommandIndex &index, uint8_t effect) {
  const uint32_t low = static_cast<uint32_t>(effect) << 8;
  const CommandIndexEntry *begin = index.entries, *end = index.entries + index.count;
  const CommandIndexEntry *it = std::lower_bound(
      begin, end, low, [](const CommandIndexEntry &e, uint32_t s) { return e.state < s; });
  // A parameter that is not 0 keeps the slot from counting as empty.
  while (it != end && it->state <= (low | 0xFF) && (it->state & 0xFF) == 0) ++it;
  return it != end && it->state <= (low | 0xFF) ? it->command : -1;
}

void Append(CellCommands &out, uint16_t command) {
  out.pairs[2 * out.count] = static_cast<uint8_t>(command >> 8);
  out.pairs[2 * out.count + 1] = static_cast<uint8_t>(command);
  ++out.count;
}

// The candidates for the first of two commands: cells from which one more
// command may reach the target.
uint32_t FirstSteps(const CommandIndex &index, uint32_t target, int32_t *steps) {
  const uint8_t volume = static_cast<uint8_t>(target >> 16);
  const uint8_t effect = static_cast<uint8_t>(target >> 8);
  const uint8_t param = static_cast<uint8_t>(target);
  uint32_t n = 0;
  auto add = [&](int32_t command) {
    if (command < 0) return;
    for (uint32_t i = 0; i < n; ++i)
      if (steps[i] == command) return;
    steps[n++] = command;
  };
  if (volume != 0) add(SingleCommandFor(index, target & 0xFF0000));  // the volume alone
  if ((effect | param) != 0) add(SingleCommandFor(index, target & 0x00FFFF));  // the effect alone
  // D after G or H gives IT's L or K.
  add(AnyCommandWithEffect(index, 7));
  add(AnyCommandWithEffect(index, 8));
  // IT moves an earlier E or F that fits into the volume column.
  if (volume >= 0x6A && volume < 0x74) add(SingleCommandFor(index, 0x0500u | (volume - 0x6Au) * 4));
  if (volume >= 0x74 && volume < 0x7E) add(SingleCommandFor(index, 0x0600u | (volume - 0x74u) * 4));
  // A volume-column command hands what the column held to the effect slot.
  for (uint32_t w = 1; w < 256 && n < 16; ++w) {
    TrackCell moved{};
    moved.volume = static_cast<uint8_t>(w);
    MoveVolumeToEffect(moved, index.song_flags);
    if (moved.effect == effect && moved.param == param && (effect | param) != 0) add(SingleCommandFor(index, w << 16));
  }
  return n;
}

// Commands tried so far: a fixed prefix, then the candidates.
struct Trial {
  uint8_t pairs[2 * 4];
  uint32_t count;
};

bool Reaches(const CommandIndex &index, Trial trial, std::initializer_list<uint16_t> more, uint32_t target) {
  for (uint16_t command : more) {
    trial.pairs[2 * trial.count] = static_cast<uint8_t>(command >> 8);
    trial.pairs[2 * trial.count + 1] = static_cast<uint8_t>(command);
    ++trial.count;
  }
  return StateAfter(trial.pairs, trial.count, index.song_flags) == target;
}

// A second command ends with the target's effect parameter (directly, or
// ORed with a sub-command nibble), or with its volume byte as one command
// alone would set it.
bool FindSecond(const CommandIndex &index, const Trial &prefix, uint16_t first, uint32_t target, uint16_t *second) {
  const uint8_t param = static_cast<uint8_t>(target);
  for (uint32_t id = 3; id < kCommandIds; ++id) {
    for (uint8_t p : {param, static_cast<uint8_t>(param & 0x0F)}) {
      const uint16_t command = static_cast<uint16_t>(id << 8 | p);
      if (Reaches(index, prefix, {first, command}, target)) return *second = command, true;
    }
  }
  const uint32_t volume_state = target & 0xFF0000;
  const CommandIndexEntry *end = index.entries + index.count;
  const CommandIndexEntry *it = std::lower_bound(
      index.entries, end, volume_state, [](const CommandIndexEntry &e, uint32_t s) { return e.state < s; });
  for (; it != end && it->state == volume_state; ++it) {
    if (Reaches(index, prefix, {first, it->command}, target)) return *second = it->command, true;
  }
  return false;
}

// One or two commands after `prefix` that reach the target.
bool FindAfter(const CommandIndex &index, const Trial &prefix, uint32_t target, CellCommands &out) {
  const int32_t single = SingleCommandFor(index, target);
  if (single >= 0 && Reaches(index, prefix, {static_cast<uint16_t>(single)}, target)) {
    Append(out, static_cast<uint16_t>(single));
    return true;
  }
  int32_t firsts[16];
  const uint32_t n = FirstSteps(index, target, firsts);
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t second = 0;
    if (FindSecond(index, prefix, static_cast<uint16_t>(firsts[i]), target, &second)) {
      Append(out, static_cast<uint16_t>(firsts[i]));
      Append(out, second);
      return true;
    }
  }
  return false;
}

// A command that sets the volume column to `volume` whatever it held, or
// -1. The column is kept to 8 bits, so some of these empty it again.
int32_t VolumeSetter(const CommandIndex &index, uint8_t volume) {
  for (uint32_t id = 3; id < kCommandIds; ++id) {
    const CommandAction action = CommandActionFor(id, index.output);
    if (action.kind == CommandKind::kSetVolume) return static_cast<int32_t>(id << 8 | ((volume - action.value) & 0xFF));
  }
  return -1;
}

// With the volume column filled first, the commands that move to the
// volume column only while it is empty place their effect instead; a last
// command then sets the column to what the cell wants, empty included.
bool FindAroundFilledVolume(const CommandIndex &index, uint32_t target, CellCommands &out) {
  const int32_t filler = VolumeSetter(index, 1);
  const int32_t setter = VolumeSetter(index, static_cast<uint8_t>(target >> 16));
  if (filler < 0 || setter < 0) return false;
  const uint8_t param = static_cast<uint8_t>(target);
  const Trial prefix{{static_cast<uint8_t>(filler >> 8), static_cast<uint8_t>(filler)}, 1};
  auto done = [&](std::initializer_list<uint16_t> middle) {
    Append(out, static_cast<uint16_t>(filler));
    for (uint16_t command : middle) Append(out, command);
    Append(out, static_cast<uint16_t>(setter));
    return true;
  };
  for (uint32_t id = 3; id < kCommandIds; ++id) {
    for (uint8_t p : {param, static_cast<uint8_t>(param & 0x0F)}) {
      const uint16_t command = static_cast<uint16_t>(id << 8 | p);
      if (Reaches(index, prefix, {command, static_cast<uint16_t>(setter)}, target)) return done({command});
    }
  }
  // IT's K and L: D after an H or G, which a filled column lets through.
  for (uint32_t id = 3; id < kCommandIds; ++id) {
    const uint16_t first = static_cast<uint16_t>(id << 8 | 0x0A);
    const uint16_t second = static_cast<uint16_t>(kCmdItD << 8 | param);
    if (Reaches(index, prefix, {first, second, static_cast<uint16_t>(setter)}, target)) return done({first, second});
  }
  return false;
}

bool FindRest(const CommandIndex &index, uint32_t target, CellCommands &out) {
  if (target == 0) return true;
  if (FindAfter(index, Trial{{}, 0}, target, out)) return true;
  // A volume and a combined K or L take three commands: the volume first.
  const int32_t volume = SingleCommandFor(index, target & 0xFF0000);
  if ((target & 0xFF0000) != 0 && volume >= 0) {
    const Trial prefix{{static_cast<uint8_t>(volume >> 8), static_cast<uint8_t>(volume)}, 1};
    const uint32_t before = out.count;
    Append(out, static_cast<uint16_t>(volume));
    if (FindAfter(index, prefix, target, out)) return true;
    out.count = before;
  }
  return FindAroundFilledVolume(index, target, out);
}
}  // namespace

void BuildCommandIndex(CommandIndex &index, OutputClass output) {
  index.output = output;
  index.song_flags = FlagsOfClass(output);
  index.count = 0;
  for (uint32_t id = 3; id < kCommandIds; ++id) {
    for (uint32_t p = 0; p < 256; ++p) {
      const uint8_t pair[2] = {static_cast<uint8_t>(id), static_cast<uint8_t>(p)};
      index.entries[index.count++] = {StateAfter(pair, 1, index.song_flags), static_cast<uint16_t>(id << 8 | p)};
    }
  }
  // Among equal results the lowest id and parameter come first.
  std::sort(index.entries, index.entries + index.count, [](const CommandIndexEntry &a, const CommandIndexEntry &b) {
    return a.state != b.state ? a.state < b.state : a.command < b.command;
  });
}

bool CommandsForCell(const CommandIndex &index, const TrackCell &cell, CellCommands *out) {
  out->count = 0;
  if (cell.note != 0) Append(*out, static_cast<uint16_t>(kCmdNote << 8 | (cell.note < 254 ? cell.note - 1 : cell.note)));
  if (cell.instrument != 0) Append(*out, static_cast<uint16_t>(kCmdInstrument << 8 | (cell.instrument - 1)));
  const uint32_t prefix = out->count;
  if (FindRest(index, StateOf(cell), *out)) return true;
  // Not reachable: keep the effect as it is, or else the command whose
  // effect it is (which may land in the volume column), or else the volume.
  out->count = prefix;
  const uint32_t state = StateOf(cell);
  if ((state & 0xFFFF) != 0 && FindRest(index, state & 0xFFFF, *out)) return false;
  out->count = prefix;
  for (uint32_t id = 3; cell.effect != 0 && id < kCommandIds; ++id) {
    const CommandAction action = CommandActionFor(id, index.output);
    if (action.effect == cell.effect && action.kind != CommandKind::kEffectOrParam) {
      Append(*out, static_cast<uint16_t>(id << 8 | cell.param));
      return false;
    }
  }
  if (!FindRest(index, state & 0xFF0000, *out)) out->count = prefix;
  return false;
}

}  // namespace unkwz
