#include "container/parser.h"
Status ParseSong(DecodeContext &, Song **) { return Status::kCorrupt; }
Status ReadSongData(DecodeContext &, Song &, uint8_t, uint32_t) { return Status::kCorrupt; }
