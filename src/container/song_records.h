// SPDX-License-Identifier: Zlib
// Decoding of the fixed-size records of the song data from their stored
// little-endian bytes, field by field. The in-memory records have their own
// layout (padding, host byte order), so the stored bytes are never copied
// into them whole.
#pragma once

#include <cstdint>

#include "container/song.h"

namespace unkwz {
void DecodeSongHeader(const uint8_t (&bytes)[kSongHeaderSize], SongHeader &header);

// Fills the stored fields; the name and file name are left alone.
void DecodeInstrumentRecord(const uint8_t (&bytes)[kInstrumentRecordSize], InstrumentRecord &record);

// Fills the stored fields; shared_header_source, data_offset, the names and
// the channel buffers are left alone.
void DecodeSampleRecord(const uint8_t (&bytes)[kSampleRecordSize], SampleRecord &record);

}  // namespace unkwz
