#include "container/track.h"

#include "container/command_table.h"

namespace unkwz {
namespace {
// One event header read at `position`, bounded by the stored bytes. The end of
// the stored bytes reads as the terminating 0 header, so a track without its
// terminator ends where its bytes end.
struct EventHeader {
  uint32_t rows;
  uint32_t commands;
};

EventHeader ReadHeader(const uint8_t *data, uint32_t length, uint32_t position) {
  if (data == nullptr || position >= length) return {0, 0};
  const uint8_t header = data[position];
  return {static_cast<uint32_t>(header >> 4), static_cast<uint32_t>(header & 0x0F)};
}

bool IsTerminator(EventHeader h) { return h.rows == 0 && h.commands == 0; }

// The offset of the next header, or `length` when the event's commands run to
// or past the end (nothing after them can be a header).
uint32_t NextPosition(uint32_t length, uint32_t position, EventHeader h) {
  const uint32_t size = 1 + 2 * h.commands;
  return size >= length - position ? length : position + size;
}

// The event at `position` as a command list. An event cut short by the end of
// the stored bytes keeps only its complete pairs; one with none left is an
// empty row like an N = 0 event.
bool EventAt(const uint8_t *data, uint32_t length, uint32_t position, EventHeader h,
             TrackEvent *event) {
  const uint32_t room = (length - position - 1) / 2;
  const uint32_t count = h.commands < room ? h.commands : room;
  if (count == 0) return false;
  event->commands = data + position + 1;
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
  uint32_t position = 0;
  uint32_t remaining = row;
  for (;;) {
    const EventHeader h = ReadHeader(track.data, track.length, position);
    if (IsTerminator(h)) return false;
    if (remaining < h.rows) return EventAt(track.data, track.length, position, h, event);
    remaining -= h.rows;
    position = NextPosition(track.length, position, h);
  }
}

bool CommandSendsMacro(uint8_t id, uint8_t param) {
  return id == kCmdItZ || (id == kCmdItS && (param >> 4) == 0xF);
}

namespace {
bool SendsMacro(const uint8_t *pairs, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    if (CommandSendsMacro(pairs[2 * k], pairs[2 * k + 1])) return true;
  }
  return false;
}
}  // namespace

bool TrackSendsMacro(const TrackData &track) {
  if (track.data == nullptr) return false;
  uint32_t position = 0;
  while (position < track.length) {
    const EventHeader h = ReadHeader(track.data, track.length, position);
    if (IsTerminator(h)) return false;
    const uint32_t next = NextPosition(track.length, position, h);
    if (SendsMacro(track.data + position + 1, (next - position - 1) / 2)) return true;
    position = next;
  }
  return false;
}

// A few bytes of packed song data can hold millions of events without rows,
// and every pattern channel that plays the track would walk over them again:
// writing would be quadratic. The IT writer's macro test looks at every
// event, so the first one that sends a macro stays.
uint32_t DropEventsWithoutRows(uint8_t *data, uint32_t length) {
  if (data == nullptr) return 0;
  uint32_t read = 0;
  uint32_t write = 0;
  bool macro_kept = false;
  while (read < length) {
    const EventHeader h = ReadHeader(data, length, read);
    if (IsTerminator(h)) {
      data[write++] = 0;
      break;
    }
    // An event cut off by the end keeps what is there: it is the last one.
    const uint32_t size = NextPosition(length, read, h) - read;
    bool keep = h.rows != 0;
    if (!keep && !macro_kept && SendsMacro(data + read + 1, (size - 1) / 2)) keep = macro_kept = true;
    if (keep) {
      for (uint32_t i = 0; i < size; ++i) data[write + i] = data[read + i];  // write <= read: in place
      write += size;
    }
    read += size;
  }
  return write;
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
  cursor = TrackCursor{};
  if (track != nullptr) {
    cursor.data = track->data;
    cursor.length = track->length;
  }
}

bool TrackCursorFind(TrackCursor &cursor, uint32_t row, TrackEvent *event) {
  if (row < cursor.first_row) {
    cursor.position = 0;
    cursor.first_row = 0;
    cursor.ended = false;
  }
  // first_row never passes `row`: it only moves past events that end at or
  // before the row asked for.
  while (!cursor.ended) {
    const EventHeader h = ReadHeader(cursor.data, cursor.length, cursor.position);
    if (IsTerminator(h)) {
      cursor.ended = true;
      break;
    }
    if (row - cursor.first_row < h.rows) {
      return EventAt(cursor.data, cursor.length, cursor.position, h, event);
    }
    cursor.first_row += h.rows;
    cursor.position = NextPosition(cursor.length, cursor.position, h);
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

void PatternReaderInit(PatternReader &reader, const Song &song, uint32_t pattern) {
  reader.channels = song.header.num_channels;
  reader.song_flags = song.header.flags;
  for (uint32_t c = 0; c < reader.channels; ++c) {
    TrackCursorInit(reader.cursors[c], PatternTrack(song, pattern, c));
  }
}

TrackCell PatternReaderCell(PatternReader &reader, uint32_t row, uint32_t channel) {
  if (channel >= reader.channels) return TrackCell{};
  TrackEvent event;
  if (!TrackCursorFind(reader.cursors[channel], row, &event)) return TrackCell{};
  return ConvertEvent(&event, reader.song_flags);
}

}  // namespace unkwz
