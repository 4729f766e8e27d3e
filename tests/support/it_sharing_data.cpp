// SPDX-License-Identifier: Zlib
#include "support/it_sharing_data.h"

#include <cstddef>
#include <cstring>

namespace unkwz {
namespace {
using Bytes = std::vector<uint8_t>;

// Little-endian, written in place: the buffer must already reach past the field.
void Put16(Bytes &b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void Put32(Bytes &b, size_t at, uint32_t v) { Put16(b, at, v), Put16(b, at + 2, v >> 16); }
}  // namespace

// Sample s plays bytes s * step to s * step + length of one common block, so a step below length
// makes neighbours overlap and a step of 0 gives them all the same bytes.
Bytes ItSharingData(uint32_t count, uint32_t length, uint32_t step) {
  Bytes f(0xC0, 0);
  std::memcpy(f.data(), "IMPM", 4);
  // Two orders, no instruments (0x22 stays 0), count samples and one pattern.
  Put16(f, 0x20, 2), Put16(f, 0x24, count), Put16(f, 0x26, 1);
  Put16(f, 0x28, 0x0214), Put16(f, 0x2A, 0x0214), Put16(f, 0x2C, 0x0009);
  f[0x30] = 128, f[0x31] = 48, f[0x32] = 6, f[0x33] = 125, f[0x34] = 128;
  for (int c = 0; c < 64; ++c) f[0x40 + c] = 32, f[0x80 + c] = 64;
  f.push_back(0), f.push_back(255);  // orders
  const size_t pointers = f.size();
  // One pointer for each sample, then the pattern's. Places are kept as offsets because the vector
  // may move as it grows.
  f.resize(f.size() + 4 * (count + 1), 0);
  const size_t headers = f.size();
  f.resize(headers + 80 * count, 0);
  const size_t pattern = f.size();
  Put32(f, pointers + 4 * count, static_cast<uint32_t>(pattern));
  const Bytes cells = {0x81, 0x03, 60, 1, 0};  // a note on the first of 64 rows
  Bytes p(8, 0);
  // 5 + 63 = 68 packed bytes: the cells end row 0, and each zero after them is an empty row.
  Put16(p, 0, static_cast<uint32_t>(cells.size() + 63)), Put16(p, 2, 64);
  p.insert(p.end(), cells.begin(), cells.end());
  p.resize(p.size() + 63, 0);
  f.insert(f.end(), p.begin(), p.end());
  const size_t data = f.size();
  // With count 3, length 100 and step 10 the block has 130 bytes, and the last sample ends at 120.
  for (uint32_t k = 0; k < length + step * count; ++k) f.push_back(static_cast<uint8_t>(k * 7 ^ k >> 5));
  for (uint32_t s = 0; s < count; ++s) {
    const size_t h = headers + 80 * s;
    Put32(f, pointers + 4 * s, static_cast<uint32_t>(h));
    std::memcpy(f.data() + h, "IMPS", 4);
    f[h + 0x11] = 64, f[h + 0x12] = 0x01, f[h + 0x13] = 64, f[h + 0x2E] = 0x01;
    Put32(f, h + 0x30, length);
    Put32(f, h + 0x3C, 8363);
    Put32(f, h + 0x48, static_cast<uint32_t>(data + s * step));
  }
  return f;
}
}  // namespace unkwz
