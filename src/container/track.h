// SPDX-License-Identifier: Zlib
// Track event streams and their conversion into pattern cells.
//
// A track is a run-length coded list of events; each event covers R rows and
// carries N (command id, parameter) pairs. Writers turn an event into one
// TrackCell in the numbering of their output format.
#pragma once

#include <cstdint>

#include "container/command_table.h"
#include "container/song.h"
#include "core/input_view.h"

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

// Runs DropEventsWithoutRows over every stored track of a parsed song, so
// that reading all cells of all patterns costs time linear in the cells and
// the stored bytes, whatever the tracks hold. Every cell, and every answer
// about macros, stays as it was. Run once, after parsing and before writing.
void CompactTracks(Song &song);

// Converts an event (none gives the empty cell) for a song with these flags.
TrackCell ConvertEvent(const TrackEvent *event, uint32_t song_flags);
void PlaceEffect(TrackCell &cell, uint8_t effect, uint8_t param, uint32_t song_flags);
void MoveVolumeToEffect(TrackCell &cell, uint32_t song_flags);

// The command table of one output class, looked up once per decode rather
// than once per command.
struct CellConverter {
  CommandAction actions[256];
  uint32_t song_flags;
};

void CellConverterInit(CellConverter &converter, uint32_t song_flags);
// The same cell as ConvertEvent(event, converter.song_flags).
TrackCell ConvertEventWith(const TrackEvent *event, const CellConverter &converter);

// A forward-only reader of one track: asking for rows in increasing order
// costs time linear in the track length overall. Asking for an earlier row
// than the previous one restarts from the first byte. A cursor on no track
// (none) gives empty rows.
struct TrackCursor {
  // The cell of rows cell_first to cell_first + cell_rows - 1, converted
  // once: an event covers up to 15 rows, the track's end all the rest. Held
  // first, with the flag, in the bytes every cell read looks at.
  uint32_t cell_first;
  uint32_t cell_rows;  // 0: no cell held
  TrackCell cell;
  bool ended;          // the terminating header (or the end) was reached
  uint32_t first_row;  // first row covered by the current event
  uint32_t headers_read;  // event headers read so far: the work done
  InputView track;     // the track's bytes; its cursor: the current event's header
};

void TrackCursorInit(TrackCursor &cursor, const TrackData *track);
bool TrackCursorFind(TrackCursor &cursor, uint32_t row, TrackEvent *event);

// The converted cell of `row`, as ConvertEventWith on what TrackCursorFind
// finds, from the held cell while the row stays in the same event.
TrackCell TrackCursorCellSlow(TrackCursor &cursor, uint32_t row, const CellConverter &converter);
inline TrackCell TrackCursorCell(TrackCursor &cursor, uint32_t row, const CellConverter &converter) {
  if (row - cursor.cell_first < cursor.cell_rows) return cursor.cell;
  return TrackCursorCellSlow(cursor, row, converter);
}

// The track that channel c plays in pattern p, or none when the stored index
// is not below num_tracks.
const TrackData *PatternTrack(const Song &song, uint32_t pattern, uint32_t channel);

// The cells of tracks that several pattern channels play, converted once per
// song and kept.
struct TrackCellCache;

// Reads the cells of one pattern row by row, one cursor per channel. With
// the cache on (PatternReaderUseCache), a track played by more than one
// pattern channel is converted once, and its cells are read from memory.
struct PatternReader {
  TrackCursor cursors[256];
  uint32_t channels;
  bool converter_ready = false;  // converter holds the table of the song's flags
  CellConverter converter;
  TrackCellCache *cache = nullptr;
  bool cache_failed = false;      // an allocation of the cache failed
  const TrackCell *columns[256];  // per channel: the track's kept cells, or none
  uint32_t column_rows[256];      // how many rows of it are kept
};

// Turns the cache on for the song's patterns; PatternReaderRelease frees it
// and returns false when an allocation of it failed (the cells read are
// right all the same: without memory the reader reads the tracks), which
// the writer reports as any failed allocation.
void PatternReaderUseCache(PatternReader &reader, const Song &song);
bool PatternReaderRelease(PatternReader &reader);

void PatternReaderInit(PatternReader &reader, const Song &song, uint32_t pattern);
inline TrackCell PatternReaderCell(PatternReader &reader, uint32_t row, uint32_t channel) {
  if (channel >= reader.channels) return TrackCell{};
  if (row < reader.column_rows[channel]) return reader.columns[channel][row];
  return TrackCursorCell(reader.cursors[channel], row, reader.converter);
}

}  // namespace unkwz
