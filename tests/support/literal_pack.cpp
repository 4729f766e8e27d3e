// SPDX-License-Identifier: Zlib
#include "support/literal_pack.h"

#include <cstddef>

namespace unkwz {
namespace {
void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> PackLiterals(const std::vector<uint8_t> &song_data) {
  if (song_data.empty()) return {0};
  std::vector<uint8_t> packed{song_data[0]};
  for (size_t i = 1; i < song_data.size(); ++i) {
    if ((i - 1) % 8 == 0) packed.push_back(0x00);  // eight 0 bits: eight literals follow
    packed.push_back(song_data[i]);
  }
  return packed;
}

uint32_t LiteralPackedSize(uint32_t unpacked_size) {
  if (unpacked_size == 0) return 1;
  const uint32_t literals = unpacked_size - 1;
  return 1 + literals + (literals + 7) / 8;
}

std::vector<uint8_t> LiteralKwzFile(uint8_t version, const std::vector<uint8_t> &song_data,
                                    const std::vector<uint8_t> &sample_area,
                                    int32_t packed_size_error) {
  const std::vector<uint8_t> packed = PackLiterals(song_data);
  std::vector<uint8_t> file{'K', 'W', 'Z', version};
  PutU32(file, static_cast<uint32_t>(song_data.size()));
  if (version >= 5) PutU32(file, static_cast<uint32_t>(packed.size()) + static_cast<uint32_t>(packed_size_error));
  file.insert(file.end(), packed.begin(), packed.end());
  file.insert(file.end(), sample_area.begin(), sample_area.end());
  return file;
}

namespace {
void PutU16(std::vector<uint8_t> &bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(std::vector<uint8_t> &bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// Song name, message, the 422-byte header (sample count at 11, song flags at
// 15: 0x100 is IT, whose module holds every sample), then the sample's name,
// file name and 41-byte record (length at 8, flags at 20, stored size at 35).
std::vector<uint8_t> OneSampleKwz(uint32_t frames, uint16_t flags, uint32_t stored, std::vector<uint8_t> area) {
  std::vector<uint8_t> song(2 + 422 + 2 + 41, 0);
  PutU16(song, 2 + 11, 1);
  PutU32(song, 2 + 15, 0x100);
  const size_t record = 2 + 422 + 2;
  PutU32(song, record + 8, frames);
  PutU16(song, record + 20, flags);
  PutU32(song, record + 35, stored);
  return LiteralKwzFile(5, song, area);
}

}  // namespace unkwz
