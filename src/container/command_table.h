// The command table of the track layer: what each command id of a track event
// does to a pattern cell, for each class of output format.
//
// The table is data, one row per command id, so that the reading side applies
// it and the KWZ writing side can search it backwards for the id that yields a
// wanted effect or volume-column value.
#pragma once

#include <cstdint>

namespace unkwz {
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

}  // namespace unkwz
