// SPDX-License-Identifier: Zlib
// Writing track event streams: the inverse of the track layer's reader.
#pragma once

#include <cstdint>
#include <vector>

namespace unkwz {
struct TrackCommand {
  uint8_t id;
  uint8_t param;
};

// The commands of one row; an empty list is an empty row.
using TrackRow = std::vector<TrackCommand>;

// Encodes rows into an event stream: runs of identical rows become one event
// (at most 15 rows each), and the stream ends with the 0 header. Trailing
// empty rows are left to the terminator. At most 15 commands per row.
std::vector<uint8_t> EncodeTrack(const std::vector<TrackRow> &rows);

}  // namespace unkwz
