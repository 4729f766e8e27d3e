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

}  // namespace unkwz
