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
// padding, so that a gapless decoder returns exactly `frames` frames. Empty
// when libmp3lame refuses the settings or is not part of the build.
std::vector<uint8_t> EncodeMpeg(const int16_t *interleaved, uint32_t frames, int channels, long rate, int kbps);

}  // namespace unkwz
