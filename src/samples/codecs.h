// SPDX-License-Identifier: Zlib
// The sample codecs. Each gets a view that starts at the first byte of the
// sample's stored block and ends at the end of the input (the block's stored
// size plays no part in decoding), the buffer, and the number of values.
// The 8-bit codes write one signed byte a value, the others 16-bit values.
#pragma once

#include <cstdint>

#include "core/decode_context.h"

namespace unkwz {
void DecodeDelta8(ByteView input, int8_t *out, uint32_t n);
void DecodeDelta16(ByteView input, int16_t *out, uint32_t n);
void DecodePredict8(ByteView input, int8_t *out, uint32_t n);
void DecodePredict16(ByteView input, int16_t *out, uint32_t n);

// MPEG audio without UNKWZ_DECODE_MPEG: the n values become silence
// (samples/mpeg_audio.h decodes it).
void DecodeMpegSample(ByteView block, int16_t *out, uint32_t n);

// Header pages shared by samples, parsed once per decode (vorbis.cpp), and
// the count of header work of the decode, bounded by the size of the file
// (`input_length` bytes).
struct VorbisHeaderCache;
VorbisHeaderCache *NewVorbisHeaderCache(uint32_t input_length);  // none when out of memory
void FreeVorbisHeaderCache(VorbisHeaderCache *cache);
// Header parses begun through the cache: one per distinct header set, one
// per sample that stores its own headers, one per sample whose shared
// header bytes end inside the setup packet.
uint32_t VorbisHeaderParses(const VorbisHeaderCache &cache);

// Decodes an Ogg Vorbis block (`block`, already cut to compressed_size and to
// the end of the input) into n values, interleaved by the stream's channel
// count. A sample that shares the header pages of another passes those bytes
// as `header` (none otherwise); they are read as if they came before `block`.
// Whatever is not decoded stays zero. With a cache, header bytes already met
// in this decode are not parsed again, and the header work is counted:
// false when the file has asked for more than its size allows, and the
// decode must fail (this sample and every later one then decode nothing).
bool DecodeVorbisSample(ByteView header, ByteView block, int16_t *out, uint32_t n,
                        VorbisHeaderCache *cache = nullptr);

}  // namespace unkwz
