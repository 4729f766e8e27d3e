// SPDX-License-Identifier: Zlib
// Builds without libmpg123's header: MPEG decoding is not available, so
// asking for it gives silence, as does a system without libmpg123.
#include "samples/mpeg_audio.h"

namespace unkwz {
const Mpg123Library *Mpg123() { return nullptr; }

MpegOutcome DecodeMpegAudioWith(const Mpg123Library *, ByteView, int16_t *, uint32_t, unsigned) {
  return MpegOutcome::kUnavailable;
}

MpegOutcome DecodeMpegAudio(ByteView, int16_t *, uint32_t, unsigned) { return MpegOutcome::kUnavailable; }

}  // namespace unkwz
