// SPDX-License-Identifier: Zlib
#include "container/track.h"

#include <cstdint>

#include "container/command_table.h"
#include "core/heap.h"

namespace unkwz {
namespace {
// One event read at the view's cursor, the cursor moved past it. The end of
// the stored bytes reads as the terminating 0 header, so a track without its
// terminator ends where its bytes end. An event cut short by the end keeps
// only its complete pairs (the view hands out no more than there is).
struct StoredEvent {
  uint32_t header;  // rows in the high nibble, commands in the low one
  uint32_t rows;
  ByteView pairs;   // the bytes of its commands that are stored
};

inline StoredEvent ReadEvent(InputView &track) {
  const uint32_t header = ReadU8(track);
  return {header, header >> 4, TakeBlock(track, 2 * (header & 0x0Fu))};
}

// The header byte tested whole: 0 rows and 0 commands.
inline bool IsTerminator(const StoredEvent &e) { return e.header == 0; }

// The event as a command list: its complete pairs. One with none left is an
// empty row like an N = 0 event.
inline bool EventCommands(const StoredEvent &e, TrackEvent *event) {
  const uint32_t count = e.pairs.size / 2;
  if (count == 0) return false;
  event->commands = e.pairs.data;
  event->count = count;
  return true;
}

void StoreVolume(TrackCell &cell, uint32_t value) { cell.volume = static_cast<uint8_t>(value); }

int ToneSpeedIndex(uint8_t p) {
  for (int i = 0; i < 10; ++i) {
    if (kToneSpeeds[i] == p) return i;
  }
  return -1;
}

void ApplyCommand(TrackCell &cell, CommandAction a, uint8_t p, uint32_t flags) {
  // Most events start with a note and an instrument: tested first, those two
  // are predicted, where the jump of the switch below mostly is not.
  if (a.kind == CommandKind::kNote) {
    cell.note = p < 254 ? static_cast<uint8_t>(p + 1) : p;
    return;
  }
  if (a.kind == CommandKind::kInstrument) {
    cell.instrument = static_cast<uint8_t>(p + 1);
    return;
  }
  const bool volume_empty = cell.volume == 0;
  switch (a.kind) {
    case CommandKind::kEndOfList:
    case CommandKind::kIgnore:
      return;
    case CommandKind::kNote:
      // 254 and 255 are the two special notes and pass through unshifted,
      // so stored 253 and 254 both come out as 254.
      cell.note = p < 254 ? static_cast<uint8_t>(p + 1) : p;
      return;
    case CommandKind::kInstrument:
      cell.instrument = static_cast<uint8_t>(p + 1);
      return;
    case CommandKind::kEffect:
      PlaceEffect(cell, a.effect, p, flags);
      return;
    case CommandKind::kEffectOrParam:
      PlaceEffect(cell, a.effect, static_cast<uint8_t>(p | a.value), flags);
      return;
    case CommandKind::kSetVolume:
      StoreVolume(cell, p + a.value);
      return;
    case CommandKind::kVolumeIfEmpty:
      if (volume_empty) return StoreVolume(cell, p + a.value);
      break;
    case CommandKind::kVolumeHighNibble:
      if (volume_empty && (p & 0x0F) == 0) return StoreVolume(cell, a.value | (p >> 4));
      break;
    case CommandKind::kVolumeToneSpeed: {
      const int index = ToneSpeedIndex(p);
      if (volume_empty && index >= 0) return StoreVolume(cell, a.value + index);
      break;
    }
    case CommandKind::kVolumeSmallParam:
      if (volume_empty && p <= 9) return StoreVolume(cell, a.value + p);
      break;
    case CommandKind::kVolumePanning:
      if (volume_empty && p % 4 == 0) return StoreVolume(cell, a.value + p / 4);
      if (volume_empty && p == 255) return StoreVolume(cell, a.value + 64);
      break;
    case CommandKind::kVolumeSlide:
      MoveVolumeToEffect(cell, flags);
      return StoreVolume(cell, (p & 0x0F) != 0 ? (p | a.value) : ((a.value + 0x10) | (p >> 4)));
    case CommandKind::kVolumeOrParam:
      MoveVolumeToEffect(cell, flags);
      return StoreVolume(cell, p | a.value);
    case CommandKind::kCombineWithSlide:
      // An earlier G or H in the same event becomes IT's combined L or K.
      if (cell.effect == 7) {
        cell.effect = 12;
        cell.param = p;
        return;
      }
      if (cell.effect == 8) {
        cell.effect = 11;
        cell.param = p;
        return;
      }
      break;
  }
  // The conditional kinds fall back to placing their effect.
  PlaceEffect(cell, a.effect, p, flags);
}
}  // namespace

bool FindTrackEvent(const TrackData &track, uint32_t row, TrackEvent *event) {
  InputView view = MakeInputView(track.data, track.length);
  uint32_t remaining = row;
  for (;;) {
    const StoredEvent e = ReadEvent(view);
    if (IsTerminator(e)) return false;
    if (remaining < e.rows) return EventCommands(e, event);
    remaining -= e.rows;
  }
}

bool CommandSendsMacro(uint8_t id, uint8_t param) {
  return id == kCmdItZ || (id == kCmdItS && (param >> 4) == 0xF);
}

namespace {
bool SendsMacro(ByteView pairs) {
  for (uint32_t k = 0; k + 1 < pairs.size; k += 2) {
    if (CommandSendsMacro(pairs.data[k], pairs.data[k + 1])) return true;
  }
  return false;
}
}  // namespace

bool TrackSendsMacro(const TrackData &track) {
  InputView view = MakeInputView(track.data, track.length);
  for (;;) {
    const StoredEvent e = ReadEvent(view);
    if (IsTerminator(e)) return false;
    if (SendsMacro(e.pairs)) return true;
  }
}

// A few bytes of packed song data can hold millions of events without rows,
// and every pattern channel that plays the track would walk over them again:
// writing would be quadratic. The IT writer's macro test looks at every
// event, so the first one that sends a macro stays. The events are read
// through a view of the bytes and written back behind it: what is written
// never passes what has been read.
uint32_t DropEventsWithoutRows(uint8_t *data, uint32_t length) {
  InputView view = MakeInputView(data, length);
  uint32_t write = 0;
  bool macro_kept = false;
  while (!AtEnd(view)) {
    const uint32_t start = view.cursor;
    const StoredEvent e = ReadEvent(view);
    if (IsTerminator(e)) {
      data[write++] = 0;
      break;
    }
    // An event cut off by the end keeps what is there: it is the last one.
    bool keep = e.rows != 0;
    if (!keep && !macro_kept && SendsMacro(e.pairs)) keep = macro_kept = true;
    if (!keep) continue;
    // Nothing moves until the first event is dropped.
    const uint32_t size = 1 + e.pairs.size;
    if (write != start) {
      data[write] = static_cast<uint8_t>(e.header);
      for (uint32_t i = 0; i < e.pairs.size; ++i) data[write + 1 + i] = e.pairs.data[i];  // write < start: in place
    }
    write += size;
  }
  return write;
}

void CompactTracks(Song &song) {
  for (uint32_t t = 0; song.track_data != nullptr && t < song.header.num_tracks; ++t) {
    TrackData &track = song.track_data[t];
    if (track.data != nullptr) track.length = DropEventsWithoutRows(track.data, track.length);
  }
}

TrackCell ConvertEvent(const TrackEvent *event, uint32_t song_flags) {
  TrackCell cell{};
  if (event == nullptr) return cell;
  const OutputClass output = OutputClassOf(song_flags);
  for (uint32_t i = 0; i < event->count; ++i) {
    const uint8_t id = event->commands[2 * i];
    const uint8_t param = event->commands[2 * i + 1];
    if (id == 0) break;
    ApplyCommand(cell, CommandActionFor(id, output), param, song_flags);
  }
  return cell;
}

void CellConverterInit(CellConverter &converter, uint32_t song_flags) {
  const OutputClass output = OutputClassOf(song_flags);
  for (uint32_t id = 0; id < 256; ++id) converter.actions[id] = CommandActionFor(id, output);
  converter.song_flags = song_flags;
}

TrackCell ConvertEventWith(const TrackEvent *event, const CellConverter &converter) {
  TrackCell cell{};
  if (event == nullptr) return cell;
  for (uint32_t i = 0; i < event->count; ++i) {
    const uint8_t id = event->commands[2 * i];
    const uint8_t param = event->commands[2 * i + 1];
    if (id == 0) break;
    ApplyCommand(cell, converter.actions[id], param, converter.song_flags);
  }
  return cell;
}

void PlaceEffect(TrackCell &cell, uint8_t effect, uint8_t param, uint32_t song_flags) {
  if (cell.effect == 0 && cell.param == 0) {
    cell.effect = effect;
    cell.param = param;
    return;
  }
  // IT's volume column has pitch slides of 0 to 9 (times 4), so an earlier E
  // or F that fits there makes room for the newer effect.
  const bool slide = cell.effect == 5 || cell.effect == 6;
  if ((song_flags & SONG_FLAG_IT) && cell.volume == 0 && slide && cell.param % 4 == 0 &&
      cell.param <= 0x27) {
    cell.volume = static_cast<uint8_t>((cell.effect == 5 ? 0x6A : 0x74) + cell.param / 4);
    cell.effect = effect;
    cell.param = param;
  }
}

void MoveVolumeToEffect(TrackCell &cell, uint32_t song_flags) {
  const uint8_t volume = cell.volume;
  if (volume == 0) return;
  if (volume <= 0x50) {
    PlaceEffect(cell, 12, static_cast<uint8_t>(volume - 16), song_flags);
  } else if (volume >= 0xF0) {
    PlaceEffect(cell, 3, static_cast<uint8_t>((volume & 0x0F) << 4), song_flags);
  } else {
    PlaceEffect(cell, 8, static_cast<uint8_t>((volume & 0x0F) << 4), song_flags);
  }
  cell.volume = 0;
}

void TrackCursorInit(TrackCursor &cursor, const TrackData *track) {
  cursor = TrackCursor{};  // no track: an empty view, whose first header is the end
  if (track != nullptr) cursor.track = MakeInputView(track->data, track->length);
}

namespace {
// Asking for an earlier row than the current event's first starts over.
inline void RewindIfBehind(TrackCursor &cursor, uint32_t row) {
  if (row < cursor.first_row) {
    cursor.track.cursor = 0;
    cursor.first_row = 0;
    cursor.ended = false;
  }
}
}  // namespace

// TrackCursorFind and the conversion in one pass, the event's rows kept
// for the next rows: the cells of every pattern channel come through here.
TrackCell TrackCursorCellSlow(TrackCursor &cursor, uint32_t row, const CellConverter &converter) {
  RewindIfBehind(cursor, row);
  InputView view = cursor.track;
  uint32_t first_row = cursor.first_row;
  uint32_t start = view.cursor;
  while (!cursor.ended) {
    start = view.cursor;
    const StoredEvent e = ReadEvent(view);
    if (IsTerminator(e)) {
      cursor.ended = true;
      break;
    }
    if (row - first_row < e.rows) {
      cursor.track.cursor = start;
      cursor.first_row = first_row;
      cursor.cell_first = first_row;
      cursor.cell_rows = e.rows;
      TrackEvent event;
      cursor.cell = EventCommands(e, &event) ? ConvertEventWith(&event, converter) : TrackCell{};
      return cursor.cell;
    }
    first_row += e.rows;
  }
  // Past the end every row is empty.
  cursor.track.cursor = start;
  cursor.first_row = first_row;
  cursor.cell_first = first_row;
  cursor.cell_rows = UINT32_MAX - first_row;
  cursor.cell = TrackCell{};
  return cursor.cell;
}

bool TrackCursorFind(TrackCursor &cursor, uint32_t row, TrackEvent *event) {
  RewindIfBehind(cursor, row);
  // first_row never passes `row`: it only moves past events that end at or
  // before the row asked for.
  while (!cursor.ended) {
    InputView view = cursor.track;
    const StoredEvent e = ReadEvent(view);
    ++cursor.headers_read;
    if (IsTerminator(e)) {
      cursor.ended = true;
      break;
    }
    if (row - cursor.first_row < e.rows) return EventCommands(e, event);
    cursor.first_row += e.rows;
    cursor.track.cursor = view.cursor;
  }
  return false;
}

const TrackData *PatternTrack(const Song &song, uint32_t pattern, uint32_t channel) {
  const SongHeader &h = song.header;
  if (song.pattern_tracks == nullptr || song.track_data == nullptr) return nullptr;
  if (pattern >= h.num_patterns || channel >= h.num_channels) return nullptr;
  const uint16_t index = song.pattern_tracks[pattern * h.num_channels + channel];
  if (index >= h.num_tracks) return nullptr;
  return &song.track_data[index];
}

// Cells kept at most, over all tracks: a bound on the memory the cache takes
// (5 bytes a cell), which covers the shared tracks of real songs.
constexpr uint32_t kCachedCellsMax = 1u << 18;
// Rows kept of a track; a pattern longer than that reads the rest.
constexpr uint32_t kCachedRowsMax = 256;
constexpr uint32_t kShortPatternRows = 64;

struct TrackCellCache {
  uint32_t num_tracks;
  uint32_t *uses;       // pattern channels that play each track
  TrackCell **columns;  // each track's kept cells, or none yet
  uint32_t *rows;       // how many rows each column keeps
  uint32_t cells_left;  // what the bound still allows
};

namespace {
void FreeCache(PatternReader &reader) {
  TrackCellCache *cache = reader.cache;
  if (cache == nullptr) return;
  if (cache->columns != nullptr) {
    for (uint32_t t = 0; t < cache->num_tracks; ++t) HeapFree(cache->columns[t]);
  }
  HeapFree(cache->columns);
  HeapFree(cache->uses);
  HeapFree(cache->rows);
  HeapFree(cache);
  reader.cache = nullptr;
}
}  // namespace

void PatternReaderUseCache(PatternReader &reader, const Song &song) {
  FreeCache(reader);
  reader.cache_failed = false;
  const SongHeader &h = song.header;
  if (song.pattern_tracks == nullptr || song.track_data == nullptr || h.num_tracks == 0) return;
  auto *cache = static_cast<TrackCellCache *>(HeapAllocZeroed(sizeof(TrackCellCache)));
  if (cache == nullptr) {
    reader.cache_failed = true;
    return;
  }
  cache->num_tracks = h.num_tracks;
  cache->uses = static_cast<uint32_t *>(HeapAllocZeroed(sizeof(uint32_t) * h.num_tracks));
  cache->columns = static_cast<TrackCell **>(HeapAllocZeroed(sizeof(TrackCell *) * h.num_tracks));
  cache->rows = static_cast<uint32_t *>(HeapAllocZeroed(sizeof(uint32_t) * h.num_tracks));
  cache->cells_left = kCachedCellsMax;
  reader.cache = cache;
  if (cache->uses == nullptr || cache->columns == nullptr || cache->rows == nullptr) {
    FreeCache(reader);
    reader.cache_failed = true;
    return;
  }
  const uint32_t entries = static_cast<uint32_t>(h.num_patterns) * h.num_channels;
  for (uint32_t k = 0; k < entries; ++k) {
    const uint16_t t = song.pattern_tracks[k];
    if (t < h.num_tracks) ++cache->uses[t];
  }
}

bool PatternReaderRelease(PatternReader &reader) {
  FreeCache(reader);
  const bool failed = reader.cache_failed;
  reader.cache_failed = false;
  return !failed;
}

namespace {
// The kept cells of track `t` for a pattern of `rows` rows, converting them
// on the first use; none for a track played once, or past the bound.
const TrackCell *CachedColumn(PatternReader &reader, const Song &song, uint32_t t, uint32_t rows, uint32_t *kept) {
  TrackCellCache &cache = *reader.cache;
  *kept = 0;
  if (t >= cache.num_tracks || cache.uses[t] < 2) return nullptr;
  if (cache.columns[t] == nullptr) {
    // The 64-row formats read 64 rows of every pattern, whatever its count.
    const uint32_t at_least = rows > kShortPatternRows ? rows : kShortPatternRows;
    const uint32_t wanted = at_least < kCachedRowsMax ? at_least : kCachedRowsMax;
    if (wanted == 0 || wanted > cache.cells_left) return nullptr;
    auto *column = static_cast<TrackCell *>(HeapAlloc(sizeof(TrackCell) * wanted));
    if (column == nullptr) {
      reader.cache_failed = true;
      return nullptr;
    }
    TrackCursor cursor;
    TrackCursorInit(cursor, &song.track_data[t]);
    for (uint32_t row = 0; row < wanted; ++row) column[row] = TrackCursorCell(cursor, row, reader.converter);
    cache.columns[t] = column;
    cache.rows[t] = wanted;
    cache.cells_left -= wanted;
  }
  *kept = cache.rows[t];
  return cache.columns[t];
}
}  // namespace

void PatternReaderInit(PatternReader &reader, const Song &song, uint32_t pattern) {
  reader.channels = song.header.num_channels;
  if (!reader.converter_ready || reader.converter.song_flags != song.header.flags) {
    CellConverterInit(reader.converter, song.header.flags);
    reader.converter_ready = true;
  }
  const uint32_t rows = pattern < song.header.num_patterns && song.pattern_rows != nullptr ? song.pattern_rows[pattern] : 0;
  for (uint32_t c = 0; c < reader.channels; ++c) {
    const TrackData *track = PatternTrack(song, pattern, c);
    TrackCursorInit(reader.cursors[c], track);
    reader.columns[c] = nullptr;
    reader.column_rows[c] = 0;
    if (reader.cache != nullptr && track != nullptr) {
      const uint32_t t = static_cast<uint32_t>(track - song.track_data);
      reader.columns[c] = CachedColumn(reader, song, t, rows, &reader.column_rows[c]);
    }
  }
}

}  // namespace unkwz
