// SPDX-License-Identifier: Zlib
// Writing MPEG audio (layer III) sample blocks, through libmp3lame.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
// Whether this build can encode MPEG audio (it was built with libmp3lame).
bool MpegEncoderAvailable();

// The MPEG sample rate nearest to `frequency`. A stream states one of nine
// rates while a module sample may play at any: the frames are stored as
// they are, labelled with the nearest rate, so that none is resampled away.
long NearestMpegRate(uint32_t frequency);

// Encodes `frames` frames of `channels` (1 or 2) interleaved values as one
// constant-bitrate layer III stream at `rate` (an MPEG rate) and `kbps`,
// beginning with a LAME/Xing header frame that states the encoder delay and
// padding, so that a gapless decoder returns exactly `frames` frames. A
// bitrate whose frames are too small for that header (below about 48
// kbit/s at 22050 Hz and up) is raised to the lowest that holds it; rates
// above the highest bitrate of the MPEG version are lowered by libmp3lame
// (160 kbit/s below 32000 Hz). Empty when no bitrate works or the build
// has no libmp3lame.
std::vector<uint8_t> EncodeMpeg(const int16_t *interleaved, uint32_t frames, int channels, long rate, int kbps);

}  // namespace unkwz
