// SPDX-License-Identifier: Zlib
// Builds without libmpg123's header: MPEG decoding is not available, so
// asking for it gives silence, as does a system without libmpg123.
#include "samples/mpeg_audio.h"

#include "core/decode_context.h"
#include "core/heap.h"

namespace unkwz {
const Mpg123Library *Mpg123() { return nullptr; }

MpegOutcome DecodeMpegAudioWith(const Mpg123Library *, ByteView, int16_t *, uint32_t, unsigned) {
  return MpegOutcome::kUnavailable;
}

MpegOutcome DecodeMpegAudio(ByteView, int16_t *, uint32_t, unsigned) { return MpegOutcome::kUnavailable; }

// No handle is ever made: the decoder is a token that answers kUnavailable.
struct MpegDecoder {
  uint8_t unused;
};
MpegDecoder *NewMpegDecoder(const Mpg123Library *) { return static_cast<MpegDecoder *>(AllocZeroed(sizeof(MpegDecoder))); }
void FreeMpegDecoder(MpegDecoder *decoder) { HeapFree(decoder); }
MpegOutcome DecodeMpegBlock(MpegDecoder &, ByteView, int16_t *, uint32_t, unsigned) { return MpegOutcome::kUnavailable; }

}  // namespace unkwz
