// Track event streams and their conversion into pattern cells.
//
// A track is a run-length coded list of events; each event covers R rows and
// carries N (command id, parameter) pairs. Writers turn an event into one
// TrackCell in the numbering of their output format.
#pragma once

#include <cstdint>

#include "container/song.h"

namespace unkwz {
struct TrackCell {
  uint8_t note;
  uint8_t instrument;
  uint8_t volume;
  uint8_t effect;
  uint8_t param;
};

// The commands of one event: `count` complete (id, parameter) pairs.
struct TrackEvent {
  const uint8_t *commands;
  uint32_t count;
};

// Returns true and fills *event when an event with commands covers `row`;
// false for an empty row. Scans from the track's first byte.
bool FindTrackEvent(const TrackData &track, uint32_t row, TrackEvent *event);

// True for the commands that send a MIDI macro: Zxx (kCmdItZ) with any
// parameter, and SFx (kCmdItS with 0xF in the high nibble of its parameter).
bool CommandSendsMacro(uint8_t id, uint8_t param);

// True when some command of the track sends a MIDI macro. Every complete pair
// of every event counts (also after a 0 id and in events that cover no row),
// up to the terminating 0 header or the end of the stored bytes.
bool TrackSendsMacro(const TrackData &track);

// Drops the events that cover no row from a track's bytes, in place, all but
// the first that sends a MIDI macro (Zxx or SFx), and everything after the
// terminating header; returns the new length. Every cell of the track and
// the answer to "does the track send a macro" stay as they were, but a
// lookup no longer pays again and again for events that give no cell.
uint32_t DropEventsWithoutRows(uint8_t *data, uint32_t length);

// Converts an event (none gives the empty cell) for a song with these flags.
TrackCell ConvertEvent(const TrackEvent *event, uint32_t song_flags);
void PlaceEffect(TrackCell &cell, uint8_t effect, uint8_t param, uint32_t song_flags);
void MoveVolumeToEffect(TrackCell &cell, uint32_t song_flags);

// A forward-only reader of one track: asking for rows in increasing order
// costs time linear in the track length overall. Asking for an earlier row
// than the previous one restarts from the first byte. A cursor on no track
// (none) gives empty rows.
struct TrackCursor {
  const uint8_t *data;
  uint32_t length;
  uint32_t position;   // offset of the header of the current event
  uint32_t first_row;  // first row covered by the current event
  bool ended;          // the terminating header (or the end) was reached
};

void TrackCursorInit(TrackCursor &cursor, const TrackData *track);
bool TrackCursorFind(TrackCursor &cursor, uint32_t row, TrackEvent *event);

// The track that channel c plays in pattern p, or none when the stored index
// is not below num_tracks.
const TrackData *PatternTrack(const Song &song, uint32_t pattern, uint32_t channel);

// Reads the cells of one pattern row by row, one cursor per channel.
struct PatternReader {
  TrackCursor cursors[256];
  uint32_t channels;
  uint32_t song_flags;
};

void PatternReaderInit(PatternReader &reader, const Song &song, uint32_t pattern);
TrackCell PatternReaderCell(PatternReader &reader, uint32_t row, uint32_t channel);

}  // namespace unkwz
