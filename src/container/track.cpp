#include "container/track.h"
bool FindTrackEvent(const TrackData &, uint32_t, TrackEvent *) { return false; }
TrackCell ConvertEvent(const TrackEvent *, uint32_t) { return TrackCell{}; }
void PlaceEffect(TrackCell &, uint8_t, uint8_t, uint32_t) {}
void MoveVolumeToEffect(TrackCell &, uint32_t) {}
void TrackCursorInit(TrackCursor &cursor, const TrackData *) { cursor = TrackCursor{}; }
bool TrackCursorFind(TrackCursor &, uint32_t, TrackEvent *) { return false; }
const TrackData *PatternTrack(const Song &, uint32_t, uint32_t) { return nullptr; }
void PatternReaderInit(PatternReader &reader, const Song &, uint32_t) { reader.channels = 0; }
TrackCell PatternReaderCell(PatternReader &, uint32_t, uint32_t) { return TrackCell{}; }
