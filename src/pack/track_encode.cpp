// SPDX-License-Identifier: Zlib
#include "pack/track_encode.h"

#include <cstddef>

namespace unkwz {
namespace {
// Run-length codes a track: EncodeTrack groups equal neighbouring rows and AppendEvent writes each
// group as events.
bool SameRow(const TrackRow &a, const TrackRow &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].param != b[i].param) return false;
  }
  return true;
}

void AppendEvent(std::vector<uint8_t> &out, size_t rows, const TrackRow &row) {
  const size_t commands = row.size() > 15 ? 15 : row.size();
  while (rows > 0) {
    // The row count must fit in four bits, so 20 equal rows become events of 15 and 5.
    const size_t run = rows > 15 ? 15 : rows;
    // Two rows of 3 commands give 0x23. The run is at least 1, so no header equals the 0 that ends
    // the stream.
    out.push_back(static_cast<uint8_t>((run << 4) | commands));
    for (size_t i = 0; i < commands; ++i) {
      out.push_back(row[i].id);
      out.push_back(row[i].param);
    }
    rows -= run;
  }
}
}  // namespace

std::vector<uint8_t> EncodeTrack(const std::vector<TrackRow> &rows) {
  size_t used = rows.size();
  while (used > 0 && rows[used - 1].empty()) --used;
  std::vector<uint8_t> out;
  for (size_t start = 0; start < used;) {
    size_t end = start + 1;
    while (end < used && SameRow(rows[start], rows[end])) ++end;
    AppendEvent(out, end - start, rows[start]);
    start = end;
  }
  out.push_back(0);
  return out;
}

}  // namespace unkwz
