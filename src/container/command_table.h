// SPDX-License-Identifier: Zlib
// The command table of the track layer: what each command id of a track event
// does to a pattern cell, for each class of output format.
//
// The table is data, one row per command id, so that the reading side applies
// it and the KWZ writing side can search it backwards for the id that yields a
// wanted effect or volume-column value.
#pragma once

#include <cstdint>

namespace unkwz {
// Command ids of track events. Ids 3 to 18 are the sixteen MOD effects 0 to F
// (id - 3); 19 to 32 the XM effects above F and the XM volume-column
// commands; 33 to 47 the IT and S3M effects by letter; 48 to 50 IT
// volume-column entries given directly; 51 the XM effect numbered 32.
enum CommandId : uint8_t {
  kCmdEnd = 0,
  kCmdNote = 1,
  kCmdInstrument = 2,
  kCmdArpeggio = 3,            // MOD 0
  kCmdPortaUp = 4,             // MOD 1
  kCmdPortaDown = 5,           // MOD 2
  kCmdTonePorta = 6,           // MOD 3
  kCmdVibrato = 7,             // MOD 4
  kCmdTonePortaVolSlide = 8,   // MOD 5
  kCmdVibratoVolSlide = 9,     // MOD 6
  kCmdTremolo = 10,            // MOD 7
  kCmdSetPanning = 11,         // MOD 8
  kCmdSampleOffset = 12,       // MOD 9
  kCmdVolumeSlide = 13,        // MOD A
  kCmdPositionJump = 14,       // MOD B
  kCmdSetVolume = 15,          // MOD C
  kCmdPatternBreak = 16,       // MOD D
  kCmdExtended = 17,           // MOD E
  kCmdSetSpeed = 18,           // MOD F
  kCmdXmTremor = 19,           // XM T
  kCmdVolColumnSlide = 20,     // XM volume column 6x / 7x
  kCmdVolColumnFineSlide = 21, // XM volume column 8x / 9x
  kCmdGlobalVolume = 22,       // XM G
  kCmdGlobalVolumeSlide = 23,  // XM H
  kCmdXmKeyOff = 24,           // XM K
  kCmdXmEnvelopePosition = 25, // XM L
  kCmdXmPanningSlide = 26,     // XM P
  kCmdVolColumnPanSlide = 27,  // XM volume column Dx / Ex
  kCmdXmRetrigger = 28,        // XM R
  kCmdXmExtraFineUp = 29,      // XM X1x
  kCmdXmExtraFineDown = 30,    // XM X2x
  kCmdVolColumnVibSpeed = 31,  // XM volume column Ax
  kCmdVolColumnVibDepth = 32,  // XM volume column Bx
  kCmdItA = 33,
  kCmdItD = 34,  // after G or H in the same event: IT's L or K
  kCmdItE = 35,
  kCmdItF = 36,
  kCmdItI = 37,
  kCmdItQ = 38,
  kCmdItU = 39,
  kCmdItM = 40,
  kCmdItN = 41,
  kCmdItP = 42,
  kCmdItS = 43,  // SFx selects a parametered MIDI macro
  kCmdItT = 44,
  kCmdItW = 45,
  kCmdItY = 46,
  kCmdItZ = 47,  // sends a MIDI macro
  kCmdItVolume = 48,     // IT volume column 65 + p
  kCmdItPitchDown = 49,  // IT volume column 105 + p
  kCmdItPitchUp = 50,    // IT volume column 115 + p
  kCmdXmEffect32 = 51,
};

// IT and S3M share one column of the format's table except for ids 6, 7 and
// 11, which only IT may turn into volume-column entries; they get a column
// each so every entry is a plain lookup.
enum class OutputClass : uint8_t {
  kIt,     // SONG_FLAG_IT
  kS3m,    // SONG_FLAG_S3M without SONG_FLAG_IT
  kXm,     // none of IT, S3M, MOD, MTM
  kAmiga,  // SONG_FLAG_MOD or SONG_FLAG_MTM, neither IT nor S3M
};
constexpr uint32_t kOutputClasses = 4;

OutputClass OutputClassOf(uint32_t song_flags);

// p is the command's parameter, V the cell's volume byte; "place E n" is
// PlaceEffect with effect n. `effect` and `value` are the entry's operands.
enum class CommandKind : uint8_t {
  kEndOfList,         // id 0: no further command of the event applies
  kIgnore,            // ids 52 to 255
  kNote,              // note = p + 1 below 254, else p (the two special notes)
  kInstrument,        // instrument = p + 1, kept to 8 bits
  kEffect,            // place E effect with p
  kEffectOrParam,     // place E effect with p OR value
  kSetVolume,         // V = p + value, replacing what V held
  kVolumeIfEmpty,     // V empty: V = p + value; else place E effect with p
  kVolumeHighNibble,  // V empty and p & 0x0F is 0: V = value OR (p >> 4); else place E effect
  kVolumeToneSpeed,   // V empty and p is tone-portamento speed i of the ten: V = value + i; else place E effect
  kVolumeSmallParam,  // V empty and p <= 9: V = value + p; else place E effect
  kVolumePanning,     // V empty and p a multiple of 4: V = value + p / 4; V empty and p = 255:
                      // V = value + 64; else place E effect
  kVolumeSlide,       // MoveVolumeToEffect; then V = p OR value when p & 0x0F is not 0,
                      // else (value + 0x10) OR (p >> 4)
  kVolumeOrParam,     // MoveVolumeToEffect; then V = p OR value
  kCombineWithSlide,  // effect G (7) becomes L (12), H (8) becomes K (11), both with p;
                      // else place E effect
};

struct CommandAction {
  CommandKind kind;
  uint8_t effect;
  uint8_t value;
};

// Ids 0 to 51 have rows; every id from here on is ignored.
constexpr uint32_t kCommandIds = 52;

// The ten tone-portamento speeds that IT's volume column can hold, in order.
extern const uint8_t kToneSpeeds[10];

// The action of command `id` for output of class `output`.
CommandAction CommandActionFor(uint32_t id, OutputClass output);

// The backward direction, for the writing side: the same table searched for
// the commands that give a wanted cell. The index holds, for one output
// class, what every single command (id, parameter) makes of an empty cell,
// sorted by the cell's volume, effect and parameter. It is a plain record the
// caller owns (about 100 KB); building it allocates nothing.
struct CommandIndexEntry {
  uint32_t state;    // volume << 16 | effect << 8 | param of the resulting cell
  uint16_t command;  // id << 8 | parameter
};

struct CommandIndex {
  OutputClass output;
  uint32_t song_flags;  // a representative of the class, for the forward conversion
  uint32_t count;
  CommandIndexEntry entries[kCommandIds * 256];
};

void BuildCommandIndex(CommandIndex &index, OutputClass output);

// At most a note, an instrument and four further commands.
constexpr uint32_t kMaxCellCommands = 6;
struct CellCommands {
  uint32_t count;
  uint8_t pairs[2 * kMaxCellCommands];  // (id, parameter) in order
};

// Finds a short command list that the forward conversion turns into exactly
// `cell` (note and instrument first, then up to four commands for the volume
// column and the effect slot). False when no such list exists: the class
// cannot hold that combination, and *out then holds the note, the instrument
// and the effect alone (or the command whose effect it is, which may land in
// the volume column), or failing that the volume alone.
struct TrackCell;
bool CommandsForCell(const CommandIndex &index, const TrackCell &cell, CellCommands *out);

}  // namespace unkwz
