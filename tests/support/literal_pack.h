// SPDX-License-Identifier: Zlib
// A KWZ file writer for tests that needs no real compressor: the song data
// is coded as literals only, so every expected size can be counted by hand.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
// The packed stream of `song_data`: its first byte as is, then every
// following byte as a literal behind a 0 control bit, with a control byte
// (0x00) in front of each group of eight literals, where the unpacker takes
// it. Empty data gives the single byte 0, which the unpacker counts but
// does not store.
std::vector<uint8_t> PackLiterals(const std::vector<uint8_t> &song_data);

// Packed size of `unpacked_size` bytes of song data: 1 + (n - 1) + one
// control byte per started group of eight literals.
uint32_t LiteralPackedSize(uint32_t unpacked_size);

// "KWZ", the version, U = song_data.size(), for version 5 the packed size
// (plus `packed_size_error`, to make it wrong on purpose), the packed song
// data and then the sample data area.
std::vector<uint8_t> LiteralKwzFile(uint8_t version, const std::vector<uint8_t> &song_data,
                                    const std::vector<uint8_t> &sample_area = {},
                                    int32_t packed_size_error = 0);

// A version 5 IT song with no pattern and one sample whose record asks for
// `frames` frames with the given flags and stored size; `area` is the
// sample data area. A few hundred bytes can so ask for gigabytes.
std::vector<uint8_t> OneSampleKwz(uint32_t frames, uint16_t flags, uint32_t stored, std::vector<uint8_t> area);

}  // namespace unkwz
