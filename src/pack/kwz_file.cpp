// SPDX-License-Identifier: Zlib
#include "pack/kwz_file.h"

#include "pack/lz77.h"

namespace unkwz {
namespace {
void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
}  // namespace

std::vector<uint8_t> BuildKwzFile(uint8_t version, const std::vector<uint8_t> &song_data,
                                  const std::vector<uint8_t> &sample_area) {
  const std::vector<uint8_t> packed = CompressSongData(song_data.data(), song_data.size());
  std::vector<uint8_t> file = {'K', 'W', 'Z', version};
  PutU32(file, static_cast<uint32_t>(song_data.size()));  // unpacked size
  // Only version 5 stores the packed size; older readers find the sample
  // area by unpacking.
  if (version >= 5) PutU32(file, static_cast<uint32_t>(packed.size()));
  file.insert(file.end(), packed.begin(), packed.end());
  file.insert(file.end(), sample_area.begin(), sample_area.end());
  return file;
}

}  // namespace unkwz
