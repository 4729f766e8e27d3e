// SPDX-License-Identifier: Zlib
// Writing Ogg Vorbis sample blocks (through libvorbisenc).
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
// Encodes `frames` frames of `channels` interleaved values as one Ogg Vorbis
// stream with the given serial number. quality is libvorbisenc's -0.1 to 1.
std::vector<uint8_t> EncodeVorbis(const int16_t *interleaved, uint32_t frames, int channels,
                                  long rate, float quality, int serial);

// The number of bytes at the start of an Ogg Vorbis stream taken by the pages
// that carry its three header packets (0 when they cannot be found). A sample
// with shared headers stores the stream without those bytes.
uint32_t VorbisHeaderPagesLength(const std::vector<uint8_t> &stream);

}  // namespace unkwz
