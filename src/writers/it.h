// SPDX-License-Identifier: Zlib
// The parts of the IT writer: the header step (it_header.cpp) reserves the
// parapointer tables and hands them to the instrument, sample and pattern
// steps (it_instruments.cpp, it_patterns.cpp), which fill them in.
#pragma once

#include <cstdint>

#include "core/decode_context.h"
#include "container/track.h"
#include "writers/common.h"

namespace unkwz {
// IT numbers its channels, and keeps its per-channel header arrays and
// pattern memories, for 64 channels; channels past these are not written.
constexpr uint32_t kItChannels = 64;

constexpr uint32_t kImpiSize = 557;
constexpr uint32_t kImpsSize = 80;
constexpr uint32_t kImpsSamplePointer = 0x48;  // patched once the data is written

struct ItLayout {
  bool instrument_mode;               // SONG_FLAG_INSTRUMENT_MODE: IMPI headers are written
  uint32_t channels;                  // channels written: num_channels, at most 64
  ReservedTable instrument_pointers;  // no entries without instrument mode
  ReservedTable sample_pointers;
  ReservedTable pattern_pointers;
  uint32_t sample_headers_start;      // file offset of the first IMPS header
};

// What each channel last wrote in the current pattern; all 0 at its start.
struct ItChannelMemories {
  uint8_t mask[kItChannels];
  uint8_t instrument[kItChannels];
  uint8_t volume[kItChannels];  // the cell's value, before the -1 of the file
};

// One packed row at its largest: per channel the channel byte, mask, note,
// instrument, volume, effect and parameter; then the end-of-row byte.
struct ItPackedRow {
  uint8_t bytes[kItChannels * 7 + 1];
  uint32_t length;
};

// Appends the packed bytes of channel c's cell (c below 64) to the row and
// updates the channel's memories; an empty cell adds nothing.
void PackItCell(ItPackedRow &row, ItChannelMemories &memory, uint32_t c, const TrackCell &cell);

// The default pan byte of instruments and samples: pan x 64 / 255, truncated
// towards zero and kept to 8 bits.
uint8_t ItPanByte(int32_t pan);

// One IMPI per instrument, in table order (instrument mode only).
void WriteItInstrumentHeaders(DecodeContext &ctx, const ItLayout &layout);
// One IMPS per sample; notes where they start in layout.sample_headers_start.
void WriteItSampleHeaders(DecodeContext &ctx, ItLayout &layout);
// Every pattern, packed.
void WriteItPatterns(DecodeContext &ctx, const ItLayout &layout);
// Every sample's data, signed, with its header's sample pointer patched.
void WriteItSampleData(DecodeContext &ctx, const ItLayout &layout);

}  // namespace unkwz
