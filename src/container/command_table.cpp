#include "container/command_table.h"

#include "container/song.h"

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

}  // namespace unkwz
