// SPDX-License-Identifier: Zlib
// Song data written byte by byte from the layout tables, for reader tests
// that must not lean on the song data writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace unkwz {
struct HeaderCounts {
  uint8_t channels = 0;
  uint16_t orders = 0;
  uint16_t patterns = 0;
  uint16_t tracks = 0;
  uint16_t instruments = 0;
  uint16_t samples = 0;
  uint32_t flags = 0;
};

class SongDataBytes {
 public:
  SongDataBytes &U8(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  SongDataBytes &U16(uint32_t v) { return U8(v).U8(v >> 8); }
  SongDataBytes &U32(uint32_t v) { return U16(v).U16(v >> 16); }
  // The text and its 0 byte; "" is the lone 0 of an absent text.
  SongDataBytes &Text(const char *text) {
    bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
    return *this;
  }
  SongDataBytes &Raw(const std::vector<uint8_t> &raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  // The 422-byte song header: counts at offsets 0, 1, 5, 7, 9, 11 and the
  // flags at 15; every other field 0.
  SongDataBytes &Header(const HeaderCounts &c) {
    std::vector<uint8_t> h(422, 0);
    h[0] = c.channels;
    Put(h, 1, c.orders, 2);
    Put(h, 5, c.patterns, 2);
    Put(h, 7, c.tracks, 2);
    Put(h, 9, c.instruments, 2);
    Put(h, 11, c.samples, 2);
    Put(h, 15, c.flags, 4);
    return Raw(h);
  }
  // The 41-byte sample record: frequency at 0, length at 8, flags at 20 and
  // compressed size at 35; every other field 0.
  SongDataBytes &Sample(uint32_t frequency, uint32_t length, uint16_t flags, int32_t compressed_size) {
    std::vector<uint8_t> r(41, 0);
    Put(r, 0, frequency, 4);
    Put(r, 8, length, 4);
    Put(r, 20, flags, 2);
    Put(r, 35, static_cast<uint32_t>(compressed_size), 4);
    return Raw(r);
  }

  std::vector<uint8_t> bytes;

 private:
  static void Put(std::vector<uint8_t> &record, size_t offset, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) record[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

}  // namespace unkwz
