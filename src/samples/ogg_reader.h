// SPDX-License-Identifier: Zlib
// The in-memory reader behind the Vorbis sample path: one Ogg stream's bytes
// fed to the Ogg sync layer in small chunks, with the decoder state of the
// one logical stream it carries.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "core/decode_context.h"

namespace unkwz {
// One per decoded sample. Made zeroed with the sync member initialised
// (NewOggSampleReader); every other libogg/libvorbis member is set up on the
// way and marked in `ready`, so that FreeOggSampleReader clears exactly what
// was initialised, whichever way the decode ends.
struct OggSampleReader {
  ogg_sync_state sync;        // page framing of the input
  ogg_stream_state stream;    // packet assembly of the one logical stream
  ogg_page page;              // the current page
  ogg_packet packet;          // the current packet
  vorbis_info info;           // stream parameters from the identification header
  vorbis_comment comment;     // filled by the comment header, otherwise unused
  vorbis_dsp_state dsp;       // synthesis state
  vorbis_block block;         // one decoded audio packet
  InputView input;            // the stream's bytes; the cursor passes those
                              // already handed to the sync layer
  uint8_t ready;              // OGG_READER_* bits of the members set up
};

constexpr uint8_t OGG_READER_STREAM = 0x01;
constexpr uint8_t OGG_READER_INFO = 0x02;
constexpr uint8_t OGG_READER_COMMENT = 0x04;
constexpr uint8_t OGG_READER_DSP = 0x08;
constexpr uint8_t OGG_READER_BLOCK = 0x10;

// A reader over `input`, or none when out of memory. The bytes must outlive it.
OggSampleReader *NewOggSampleReader(ByteView input);

// Clears every member that was set up, then releases the reader. Accepts none.
void FreeOggSampleReader(OggSampleReader *reader);

// Hands the next chunk of at most 16000 input bytes to the sync layer.
// Returns the number of bytes fed: 0 once the input is used up (or when the
// sync layer cannot make room, which ends the input just the same).
uint32_t FeedSync(OggSampleReader &reader);

// Finds the next page into reader.page, feeding more input as needed and
// passing over bytes that do not form a valid page. False when no page is left.
bool NextPage(OggSampleReader &reader);

}  // namespace unkwz
