// The parts of the IT writer: the header step (it_header.cpp) reserves the
// parapointer tables and hands them to the instrument, sample and pattern
// steps (it_instruments.cpp, it_patterns.cpp), which fill them in.
#pragma once

#include <cstdint>

#include "api/decode_context.h"
#include "writers/common.h"

// IT numbers its channels, and keeps its per-channel header arrays and
// pattern memories, for 64 channels; channels past these are not written.
constexpr uint32_t kItChannels = 64;

constexpr uint32_t kImpiSize = 557;
constexpr uint32_t kImpsSize = 80;
constexpr uint32_t kImpsSamplePointer = 0x48;  // patched once the data is written

struct ItLayout {
  bool instrument_mode;             // SONG_FLAG_INSTRUMENT_MODE: IMPI headers are written
  uint32_t channels;                // channels written: num_channels, at most 64
  ReservedTable instrument_pointers;  // no entries without instrument mode
  ReservedTable sample_pointers;
  ReservedTable pattern_pointers;
  uint32_t sample_headers_start;    // file offset of the first IMPS header
};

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

// Stores v in a u32 field of a record already in the output.
inline void PatchRecordU32(OutputBuffer &out, const RecordField &field, uint32_t v) {
  OutputPatchU32(out, field.record_start + field.offset, v);
}
